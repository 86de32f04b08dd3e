// A member the owner shuts out during a call loses it at the client's next renewal of its
// call credentials at the latest, and is told why; the others' call goes on.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { setting } from '../harness/browser.mjs';
import { CALL_TEXTS } from '../../../client/ui/texts';
import { CallClient, launchCallBrowser, until } from './client';
import { membersOfOneRoom, type Tokens } from './service';
import { ownerCode, restartService, restartServiceWithTurnTtl } from './stack-control';

/** A request to /v1`path` of the stack's service as `token`'s user; the JSON answer. */
async function service<T>(method: string, path: string, token: string): Promise<T> {
  const response = await fetch(`${setting('TAMSELL_STACK_ORIGIN')}/v1${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}` },
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} /v1${path}: ${response.status} ${text}`);
  return (text ? JSON.parse(text) : {}) as T;
}

describe('a member shut out during a call', () => {
  let browser: Browser;
  const messages: string[] = [];
  let roomId = '';
  let tokens: Tokens[] = [];
  let owner: CallClient;
  let friend: CallClient;

  beforeAll(async () => {
    ({ roomId, members: tokens } = await membersOfOneRoom(ownerCode(), ['Ольга', 'Пётр']));
    // Credentials valid for 90 s are renewed after 60 s.
    restartServiceWithTurnTtl(90);
    browser = await launchCallBrowser();
    owner = await CallClient.open(browser, 'owner', messages);
    friend = await CallClient.open(browser, 'friend', messages);
  });

  afterAll(async () => {
    for (const client of [owner, friend]) await client?.call('leave').catch(() => undefined);
    await browser?.close();
    restartService();
    if (messages.length) console.log(messages.slice(-60).join('\n'));
  });

  it('loses the call at the next renewal, with the reason, while the owner stays', { timeout: 150_000 }, async () => {
    await owner.call('join', tokens[0], roomId);
    await friend.call('join', tokens[1], roomId);
    for (const client of [owner, friend]) {
      await until(
        `${client.name} connected`,
        () => client.state(),
        (s) => s.status === 'connected',
      );
    }
    const { members } = await service<{ members: { id: string; owner: boolean }[] }>(
      'GET',
      `/rooms/${roomId}/members`,
      tokens[0]?.accessToken ?? '',
    );
    const shutOut = members.find((member) => !member.owner);
    if (!shutOut) throw new Error('no member to shut out');
    await service('DELETE', `/rooms/${roomId}/members/${shutOut.id}`, tokens[0]?.accessToken ?? '');

    const ended = await until(
      'the friend losing the call',
      () => friend.state(),
      (s) => s.status === 'ended',
      100_000,
    );
    expect(ended.errorText).toBe(CALL_TEXTS['credentials-refused']);
    expect(ended.localTracks).toEqual([]);
    expect(ended.microphone).toBeNull();
    // Ended for good: nothing asks for the room again.
    const asked = ended.requested.length;
    await new Promise((r) => setTimeout(r, 5000));
    expect((await friend.state()).requested).toHaveLength(asked);
    const kept = await owner.state();
    expect(kept.status).toBe('connected');
  });
});
