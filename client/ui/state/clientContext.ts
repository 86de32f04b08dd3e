// The pieces every screen and the call engine share, made once per page: the store, the
// values beside it, the service client and the host it talks through.

import type { InjectionKey } from 'vue';
import { HostClient } from '../../host/host';
import { ApiClient } from '../../service/apiClient';
import type { ApiClientOptions } from '../../service/apiTransport';
import { type AppSideValues, type AppState, createAppSideValues, createAppState } from './appState';

export interface ClientContext {
  state: AppState;
  side: AppSideValues;
  api: ApiClient;
  /** The same host the ApiClient uses (it clears the saved sign-in through it). */
  host: HostClient;
}

/** For `provide(clientContextKey, context)` in the application view and `inject` below it. */
export const clientContextKey: InjectionKey<ClientContext> = Symbol('tamsell.client');

/** The page's context: built-in service origin, window.tamsellHost, localStorage. */
export function createClientContext(options: ApiClientOptions = {}): ClientContext {
  const host = options.host ?? HostClient.fromGlobal();
  const api = new ApiClient({ ...options, host });
  return { state: createAppState(), side: createAppSideValues(), api, host };
}
