// An ApiClient wired to a scripted fetch and a fake host, for unit tests.

import { FakeHostBridge } from '../host/fakeHostBridge';
import { HostClient } from '../../host/host';
import { ApiClient } from '../../service/apiClient';
import { FakeFetch } from './fakeFetch';
import type { AuthSession } from '../../service/types';

export const TEST_ORIGIN = 'https://service.test';

export interface TestRig {
  api: ApiClient;
  net: FakeFetch;
  bridge: FakeHostBridge;
}

export function authSession(suffix: string, owner = true): AuthSession {
  return {
    accessToken: `access-${suffix}`,
    refreshToken: `refresh-${suffix}`,
    user: { name: `Саша ${suffix}`, owner },
  };
}

export function createTestRig(options: { saved?: string | null; tokens?: AuthSession } = {}): TestRig {
  const net = new FakeFetch();
  const bridge = new FakeHostBridge(options.saved ?? null);
  const api = new ApiClient({ origin: TEST_ORIGIN, fetch: net.fetch, host: new HostClient(bridge) });
  if (options.tokens) api.setTokens(options.tokens);
  return { api, net, bridge };
}

/** The Error a promise fails with; fails the test when it succeeds or rejects with a non-Error. */
export async function failureOf(promise: Promise<unknown>): Promise<Error> {
  try {
    await promise;
  } catch (failure) {
    if (failure instanceof Error) return failure;
    throw new Error(`failed with a non-Error: ${String(failure)}`, { cause: failure });
  }
  throw new Error('expected a failure, but it succeeded');
}
