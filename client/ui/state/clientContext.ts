// The pieces every screen and the call engine share, made once per page: the store, the
// values beside it, the service client, the host it talks through, and the call engine
// bound to them. Browser tests build their pages on this same wiring.

import type { InjectionKey } from 'vue';
import { createCallEngineDeps, pageStorage, VolumeStore, type CallEngineOptions, type JoinDeps } from '../../call';
import { HostClient } from '../../host/host';
import { ApiClient } from '../../service/apiClient';
import type { ApiClientOptions } from '../../service/apiTransport';
import { type AppSideValues, type AppState, createAppSideValues, createAppState } from './appState';
import { Notices } from '../notice';
import { DEVICE_LABELS } from '../texts';
import { createClientActions, type ClientActions } from './clientActions';
import type { ClipboardLike } from './roomFlows';

export interface ClientContext {
  state: AppState;
  side: AppSideValues;
  api: ApiClient;
  /** The same host the ApiClient uses (it clears the saved sign-in through it). */
  host: HostClient;
  /** The call engine's platform and session factory, on this api and host. */
  call: JoinDeps;
  /** The system clipboard, or none where the page has none. */
  clipboard: ClipboardLike | null;
  /** Per-person playback volumes, remembered in the same storage as the device choices. */
  volumes: VolumeStore;
  /** Makes the audio context of a call; undefined: the page's own. */
  createAudioContext: (() => AudioContext | null) | undefined;
  /** The short notices of the screens, each cleared after a few seconds. */
  notices: Notices;
  /** Every user action of the screens, bound to the pieces above. */
  actions: ClientActions;
}

export type ClientContextOptions = ApiClientOptions &
  Partial<Omit<CallEngineOptions, 'api' | 'host'>> & {
    clipboard?: ClipboardLike | null;
    /** Where the device choices are read from; the window's local storage by default. */
    storage?: Storage | null;
    /** The call's audio context; the page's own by default (none in a page without Web Audio). */
    createAudioContext?: () => AudioContext | null;
  };

/** For `provide(clientContextKey, context)` in the application view and `inject` below it. */
export const clientContextKey: InjectionKey<ClientContext> = Symbol('tamsell.client');

/** The page's context: built-in service origin, window.tamsellHost, localStorage. */
export function createClientContext(options: ClientContextOptions = {}): ClientContext {
  const host = options.host ?? HostClient.fromGlobal();
  const api = new ApiClient({ ...options, host });
  const storage = options.storage === undefined ? pageStorage() : options.storage;
  const call = createCallEngineDeps({ deviceLabels: DEVICE_LABELS, ...options, api, host, storage });
  const clipboard = options.clipboard === undefined ? pageClipboard() : options.clipboard;
  const state = createAppState(storage);
  const parts = {
    state,
    side: createAppSideValues(),
    api,
    host,
    call,
    clipboard,
    volumes: new VolumeStore(storage),
    createAudioContext: options.createAudioContext,
    notices: new Notices(state),
  };
  const actions = createClientActions(parts);
  // A refused renewal of the sign-in ends the session on screen too (tokens already gone).
  api.onSessionRefused = () => void actions.sessionRefused();
  return { ...parts, actions };
}

function pageClipboard(): ClipboardLike | null {
  return typeof navigator === 'undefined' ? null : (navigator.clipboard ?? null);
}
