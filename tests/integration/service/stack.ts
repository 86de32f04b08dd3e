// The local stack as the integration tests see it: the service origin and a way to mint owner
// invitation codes, both handed in by tests/ci/70-client-integration.sh (through
// `scripts/stack exec`, which also makes Node trust the stack's CA).

import { execFileSync } from 'node:child_process';
import { FakeHostBridge } from '../../../client/testing/host/fakeHostBridge';
import { HostClient } from '../../../client/host/host';
import { ApiClient } from '../../../client/service/apiClient';
import type { FetchFunction } from '../../../client/service/apiTransport';
import { activateInvitation } from '../../../client/service/session';
import type { AuthSession } from '../../../client/service/types';

function required(name: string): string {
  const value = process.env[name];
  if (value === undefined || value === '') {
    throw new Error(`${name} is not set: run these tests through tests/ci/70-client-integration.sh`);
  }
  return value;
}

export const stackOrigin = required('TAMSELL_STACK_ORIGIN');

/** A fresh one-time owner invitation code from the running service's database. */
export function mintOwnerCode(): string {
  const server = required('TAMSELL_SERVER_BIN');
  const config = required('TAMSELL_STACK_SERVICE_CONFIG');
  return execFileSync(server, ['invite-owner', '--config', config], { encoding: 'utf8' }).trim();
}

export interface SentRequest {
  method: string;
  path: string;
}

/** The real fetch, with every request noted (path after the origin). */
export class CountingFetch {
  readonly sent: SentRequest[] = [];

  readonly fetch: FetchFunction = (url, init) => {
    this.sent.push({ method: init.method ?? 'GET', path: url.slice(stackOrigin.length) });
    return globalThis.fetch(url, init);
  };

  count(path: string): number {
    return this.sent.filter((request) => request.path === path).length;
  }
}

export interface StackClient {
  api: ApiClient;
  bridge: FakeHostBridge;
  net: CountingFetch;
}

/** An ApiClient against the stack, with a fake host whose vault is `bridge.saved`. */
export function stackClient(bridge = new FakeHostBridge()): StackClient {
  const net = new CountingFetch();
  const api = new ApiClient({ origin: `${stackOrigin}/`, fetch: net.fetch, host: new HostClient(bridge) });
  return { api, bridge, net };
}

export interface SignedIn extends StackClient {
  session: AuthSession;
}

export async function signIn(code: string, name: string): Promise<SignedIn> {
  const client = stackClient();
  const { session } = await activateInvitation(client.api, code, name);
  return { ...client, session };
}

/** A name no earlier run of the suite used (the stack's database outlives a run). */
export function uniqueName(base: string): string {
  return `${base} ${Math.random().toString(36).slice(2, 8)}`;
}
