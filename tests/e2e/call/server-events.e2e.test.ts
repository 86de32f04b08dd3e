// What the conference server sends on its own, made the way production makes it: an operator
// of the room's group (a member whose token carries "op", signed with the stack's key) kicks,
// grants and takes back permissions and sends warnings and errors; the server started as
// relay-only asks for relayed media.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { setting } from '../harness/browser.mjs';
import { Operator } from '../../stack/lib/operator.mjs';
import { CallClient, launchCallBrowser, mediaFlows, until, type ClientState } from './client';
import { callCredentials, membersOfOneRoom } from './service';
import { ownerCode, restartConference, restartConferenceRelayOnly } from './stack-control';
import { CALL_TEXTS, NOTICE_TEXTS } from '../../../client/ui/texts';
import { MAX_REPUBLISH_ATTEMPTS, REPUBLISH_DELAY_MS } from '../../../client/call/session/outgoing-media';

const KICKED = CALL_TEXTS.kicked;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const offers = (s: ClientState) => s.sent.filter((m) => m === 'offer' || m.startsWith('offer:')).length;

/** Two members of one new room, each in a call page of its own, connected with media both ways. */
async function twoInACall(browser: Browser, messages: string[]) {
  const { roomId, members } = await membersOfOneRoom(ownerCode(), ['Алиса', 'Борис']);
  const alice = await CallClient.open(browser, 'alice', messages);
  const bob = await CallClient.open(browser, 'bob', messages);
  await alice.call('join', members[0], roomId);
  await bob.call('join', members[1], roomId);
  const ids: Record<string, string> = {};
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
  return { roomId, members, alice, bob, ids };
}

describe('a call and what an operator of its group makes the server send', () => {
  let browser: Browser;
  let alice: CallClient;
  let bob: CallClient;
  let ids: Record<string, string> = {};
  let operator: Operator;
  /** Joins the call's group as an operator named `username`, as production's operators join. */
  let joinAsOperator: (username: string) => Promise<Operator>;
  const messages: string[] = [];

  /** The server's "user change" of `id` to the operator, once its permissions are as given. */
  const permissionsSeen = (id: string, has: string, held: boolean) =>
    operator.conn.next(
      (m) =>
        m.type === 'user' &&
        m.kind === 'change' &&
        m.id === id &&
        Array.isArray(m.permissions) &&
        m.permissions.includes(has) === held,
      10_000,
    );

  beforeAll(async () => {
    browser = await launchCallBrowser();
    const call = await twoInACall(browser, messages);
    ({ alice, bob, ids } = call);
    // The group, its URL and the socket's address, as the service hands them to any member.
    const creds = await callCredentials(call.members[0]?.accessToken as string, call.roomId);
    joinAsOperator = (username) =>
      Operator.join({
        stackDir: setting('TAMSELL_STACK_DIR'),
        websocketUrl: creds.websocketUrl,
        group: creds.group,
        location: creds.groupLocation,
        username,
      });
    operator = await joinAsOperator('Оператор');
  });

  afterAll(async () => {
    await operator?.close();
    for (const client of [alice, bob]) await client?.call('leave').catch(() => undefined);
    await browser?.close();
    if (messages.length) console.log(messages.slice(-60).join('\n'));
  });

  it('shows the operator as a participant of the call, without media', async () => {
    for (const client of [alice, bob]) {
      const state = await until(
        `${client.name} seeing the operator`,
        () => client.state(),
        (s) => s.participants.some((p) => p.id === operator.id),
      );
      expect(state.participants.map((p) => p.id).sort()).toEqual([ids.alice, ids.bob, operator.id].sort());
      expect(state.participants.find((p) => p.id === operator.id)).toMatchObject({
        name: 'Оператор',
        label: null,
        kinds: [],
        voiceKinds: [],
      });
    }
  });

  it('keeps the call through "joined change" when op is granted and taken back', async () => {
    const before = await alice.state();
    for (const [action, held] of [
      ['op', true],
      ['unop', false],
    ] as const) {
      operator.act(action, ids.alice as string);
      await permissionsSeen(ids.alice as string, 'op', held);
    }
    await mediaFlows(alice, ids.bob as string);
    await mediaFlows(bob, ids.alice as string);
    const after = await alice.state();
    expect(after.status).toBe('connected');
    expect(after.id).toBe(before.id);
    expect(after.statuses.slice(before.statuses.length)).toEqual([]);
    expect(after.upStreams).toEqual(before.upStreams);
  });

  it("shows an operator's warning and error as the server's notices, and the call goes on", async () => {
    const before = (await alice.state()).statuses.length;
    for (const kind of ['warning', 'error'] as const) {
      operator.tell(ids.alice as string, kind, `сообщение: ${kind}`);
      await until(
        `alice showing the ${kind}`,
        () => alice.state(),
        (s) => s.noticeText === NOTICE_TEXTS[kind],
      );
    }
    await mediaFlows(alice, ids.bob as string);
    const state = await alice.state();
    expect(state.status).toBe('connected');
    expect(state.statuses.slice(before)).toEqual([]);
  });

  it('ignores the same messages and a "kicked" from a member who is no operator', async () => {
    // Any member holding "message" may send a user message of any kind; the server marks it
    // privileged only when the sender is an operator. This one gives up its own "op" first.
    const member = await joinAsOperator('Гость');
    try {
      member.act('unop', member.id);
      await member.conn.next((m) => m.type === 'joined' && m.kind === 'change');
      await until(
        'the last notice gone',
        () => alice.state(),
        (s) => s.noticeText === '',
      );
      const before = await alice.state();
      for (const kind of ['warning', 'error', 'kicked']) member.tell(ids.alice as string, kind, `от гостя: ${kind}`);
      // The server passes one sender's messages on in order: once alice shows this chat line,
      // she has had the three before it.
      member.conn.send({ type: 'chat', source: member.id, kind: '', value: 'метка' });
      await until(
        'alice showing the chat line',
        () => alice.page.$$eval('.chat-panel .line .text', (lines) => lines.map((l) => l.textContent)),
        (lines) => lines.includes('метка'),
      );
      const after = await alice.state();
      expect([after.status, after.errorText, after.noticeText]).toEqual(['connected', '', '']);
      expect(after.statuses.slice(before.statuses.length)).toEqual([]);
      expect(after.id).toBe(before.id);
    } finally {
      await member.close();
    }
  });

  it('stops sending while "present" is taken away and sends again once it is given back', async () => {
    const before = await alice.state();
    operator.act('unpresent', ids.alice as string);
    await permissionsSeen(ids.alice as string, 'present', false);
    // The server closes the member's outgoing streams and says why with an error.
    await until(
      'bob losing alice’s camera',
      () => bob.state(),
      (s) => s.participants.some((p) => p.id === ids.alice && p.kinds.length === 0),
    );
    await until(
      'alice showing the error',
      () => alice.state(),
      (s) => s.noticeText === NOTICE_TEXTS.error,
    );
    // Offers now would only be refused: past every republication the engine might try,
    // none has gone out.
    await sleep(REPUBLISH_DELAY_MS * (MAX_REPUBLISH_ATTEMPTS + 1));
    const held = await alice.state();
    expect(offers(held)).toBe(offers(before));
    expect(held.status).toBe('connected');

    operator.act('present', ids.alice as string);
    await permissionsSeen(ids.alice as string, 'present', true);
    await until(
      'bob seeing alice’s camera again',
      () => bob.state(),
      (s) => s.participants.some((p) => p.id === ids.alice && p.kinds.join() === 'audio,video'),
    );
    await mediaFlows(bob, ids.alice as string);
    const back = await alice.state();
    expect(back.upStreams).toEqual(['camera']);
    expect(back.statuses.slice(before.statuses.length)).toEqual([]);
  });

  it('ends the call of a member the operator kicks, for good; the others see them go', async () => {
    operator.kick(ids.bob as string, 'хватит');
    const ended = await until(
      'bob ended',
      () => bob.state(),
      (s) => s.status === 'ended',
    );
    expect(ended.errorText).toBe(KICKED);
    expect(ended.participants).toEqual([]);
    const seen = await until(
      'alice seeing bob leave',
      () => alice.state(),
      (s) => s.participants.every((p) => p.id !== ids.bob),
    );
    expect(seen.status).toBe('connected');
    // The server closes the kicked member's socket after its "kicked": that close must not
    // bring the call back through a reconnection.
    await sleep(3000);
    const later = await bob.state();
    expect([later.status, later.errorText]).toEqual(['ended', KICKED]);
    expect(later.sent.filter((m) => m === 'join:join')).toHaveLength(1);
  });
});

describe('a call on a conference server that asks for relayed media only', () => {
  let browser: Browser;
  let alice: CallClient;
  let bob: CallClient;
  const messages: string[] = [];

  beforeAll(async () => {
    restartConferenceRelayOnly();
    browser = await launchCallBrowser();
  });

  afterAll(async () => {
    for (const client of [alice, bob]) await client?.call('leave').catch(() => undefined);
    await browser?.close();
    restartConference();
    if (messages.length) console.log(messages.slice(-60).join('\n'));
  });

  it('sends the media through coturn, whatever policy the program chooses for its own side', async () => {
    const call = await twoInACall(browser, messages);
    ({ alice, bob } = call);
    for (const client of [alice, bob]) {
      const { pairs, serverPolicy } = await client.call<{ pairs: string[]; serverPolicy: string | null }>(
        'candidatePairs',
      );
      expect(serverPolicy).toBe('relay');
      expect(pairs.length).toBeGreaterThan(0);
      // The server's end of every stream is an address coturn relays for it.
      expect(pairs.filter((pair) => !pair.endsWith('/relay'))).toEqual([]);
    }
  });
});
