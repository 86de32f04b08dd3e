// What the conference server may send on its own, made by the stand-in's control endpoint:
// an rtcConfiguration of relay only, a "joined" change, user messages, a kick and a leave.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { setting } from '../harness/browser.mjs';
import { CallClient, launchCallBrowser, mediaFlows, until } from './client';
import { membersOfOneRoom } from './service';
import { ownerCode, startPart, stopPart } from './stack-control';
import { CALL_TEXTS } from '../../../client/ui/texts';

const KICKED = CALL_TEXTS.kicked;

async function control(path: string, body: unknown): Promise<void> {
  const res = await fetch(`${setting('TAMSELL_STACK_CONFERENCE_CONTROL')}/${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  if (res.status !== 204) throw new Error(`control ${path}: ${res.status} ${await res.text()}`);
}

describe('a call and what the conference server sends on its own', () => {
  let browser: Browser;
  let alice: CallClient;
  let bob: CallClient;
  const ids: Record<string, string> = {};
  const messages: string[] = [];

  beforeAll(async () => {
    const { roomId, members } = await membersOfOneRoom(ownerCode(), ['Алиса', 'Борис']);
    browser = await launchCallBrowser();
    alice = await CallClient.open(browser, 'alice', messages);
    bob = await CallClient.open(browser, 'bob', messages);
    // The server asks for relay only, and no relay can be had: the call engine makes its
    // peer connections with the policy "all", so the call works all the same.
    await control('rtc-configuration', { rtcConfiguration: { iceServers: [], iceTransportPolicy: 'relay' } });
    stopPart('coturn');
    try {
      await alice.call('join', members[0], roomId);
      await bob.call('join', members[1], roomId);
      for (const client of [alice, bob]) {
        const state = await until(
          `${client.name} connected`,
          () => client.state(),
          (s) => s.status === 'connected',
        );
        ids[client.name] = state.id;
      }
      await mediaFlows(alice, ids.bob as string);
      await mediaFlows(bob, ids.alice as string);
    } finally {
      startPart('coturn');
      await control('rtc-configuration', { rtcConfiguration: null });
    }
  });

  afterAll(async () => {
    for (const client of [alice, bob]) await client?.call('leave').catch(() => undefined);
    await browser?.close();
    if (messages.length) console.log(messages.slice(-60).join('\n'));
  });

  it('keeps the call through a "joined" change and user messages of every kind', async () => {
    const before = (await alice.state()).statuses.length;
    await control('joined', { id: ids.alice, kind: 'change' });
    for (const kind of ['error', 'warning', 'info']) {
      await control('usermessage', { id: ids.alice, kind, value: `сообщение: ${kind}` });
    }
    await mediaFlows(alice, ids.bob as string);
    const state = await alice.state();
    expect(state.status).toBe('connected');
    expect(state.statuses.slice(before)).toEqual([]);
    expect(state.participants.map((p) => p.id).sort()).toEqual([ids.alice, ids.bob].sort());
  });

  it('ends the call of a member the server kicks; the others see them go', async () => {
    await control('usermessage', { id: ids.bob, kind: 'kicked', value: 'хватит' });
    const ended = await until(
      'bob ended',
      () => bob.state(),
      (s) => s.status === 'ended',
    );
    expect(ended.errorText).toBe(KICKED);
    expect(ended.participants).toEqual([]);
    await until(
      'alice seeing bob leave',
      () => alice.state(),
      (s) => s.participants.every((p) => p.id !== ids.bob),
    );
    // Ended for good: no reconnection brings the call back.
    await new Promise((r) => setTimeout(r, 3000));
    expect((await bob.state()).status).toBe('ended');
  });

  it('ends the call when the server takes the member out of the group', async () => {
    await control('joined', { id: ids.alice, kind: 'leave' });
    const ended = await until(
      'alice ended',
      () => alice.state(),
      (s) => s.status === 'ended',
    );
    expect([ended.errorText, ended.participants]).toEqual([KICKED, []]);
  });
});
