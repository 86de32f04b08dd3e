// The few service calls the conference test needs: two accounts in one room and the call
// credentials of each. Runs inside the stack's namespace, trusting its CA through
// NODE_EXTRA_CA_CERTS (set by `scripts/stack exec`).
import type { CallCredentials } from '../../../client/service/types';
import { setting } from '../harness/browser.mjs';

export type { CallCredentials };

/** POSTs `body` as JSON to /v1`path` of the stack's origin (as `token`'s user when given). */
export async function call<T>(path: string, body: unknown, token?: string): Promise<T> {
  const response = await fetch(`${setting('TAMSELL_STACK_ORIGIN')}/v1${path}`, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`POST /v1${path}: ${response.status} ${text}`);
  return JSON.parse(text) as T;
}

interface Tokens {
  accessToken: string;
}

/** An owner and an invited friend, both members of one new room. */
export async function twoMembersOfOneRoom(ownerCode: string): Promise<{
  roomId: string;
  owner: string;
  friend: string;
}> {
  const owner = await call<Tokens>('/invitations/activate', { code: ownerCode, name: 'Алиса' });
  const { room } = await call<{ room: { id: string } }>('/rooms', { name: 'Проверка связи' }, owner.accessToken);
  const invite = await call<{ code: string }>('/invitations', { roomId: room.id }, owner.accessToken);
  const friend = await call<Tokens>('/invitations/activate', { code: invite.code, name: 'Борис' });
  return { roomId: room.id, owner: owner.accessToken, friend: friend.accessToken };
}

export function callCredentials(roomId: string, token: string): Promise<CallCredentials> {
  return call<CallCredentials>('/calls/credentials', { roomId }, token);
}
