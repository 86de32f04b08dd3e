import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { CallClient, launchCallBrowser, mediaFlows, until, type ClientState } from './client';
import { membersOfOneRoom } from './service';
import {
  blockDirectUdp,
  ownerCode,
  pausePart,
  restartConference,
  restartService,
  restartServiceWithTurnTtl,
  resumePart,
  setLink,
  startPart,
  stopPart,
  unblockDirectUdp,
} from './stack-control';

const RESTORING = 'reconnecting|Восстанавливаем связь…';
const OFFLINE = 'reconnecting|Интернет пропал. Восстанавливаем связь…';
/** What the call says when a health probe failed and the conference server still answered. */
const CALL_STAYS = 'The health probe failed; the conference server still answers, the call stays';

/** The statuses a client went through after `since` (an index into its status list). */
const after = (state: ClientState, since: number) => state.statuses.slice(since);

describe('a call recovering from faults of the stack', () => {
  let browser: Browser;
  let alice: CallClient;
  let bob: CallClient;
  const ids: Record<string, string> = {};
  const messages: string[] = [];

  const bothConnected = async (since: Record<string, number>) => {
    for (const client of [alice, bob]) {
      await until(
        `${client.name} connected again`,
        () => client.state(),
        (s) => s.status === 'connected' && after(s, since[client.name] ?? 0).length > 0,
        30_000,
      );
    }
  };
  const marks = async () => ({
    alice: (await alice.state()).statuses.length,
    bob: (await bob.state()).statuses.length,
  });
  const mediaBothWays = async () => {
    await mediaFlows(alice, ids.bob as string);
    await mediaFlows(bob, ids.alice as string);
  };

  beforeAll(async () => {
    const { roomId, members } = await membersOfOneRoom(ownerCode(), ['Алиса', 'Борис']);
    browser = await launchCallBrowser();
    alice = await CallClient.open(browser, 'alice', messages);
    bob = await CallClient.open(browser, 'bob', messages);
    await alice.call('join', members[0], roomId);
    await bob.call('join', members[1], roomId);
    for (const client of [alice, bob]) {
      ids[client.name] = (
        await until(
          `${client.name} connected`,
          () => client.state(),
          (s) => s.status === 'connected',
        )
      ).id;
    }
    await mediaBothWays();
  });

  afterAll(async () => {
    unblockDirectUdp();
    setLink(true);
    restartService();
    for (const client of [alice, bob]) await client?.call('leave').catch(() => undefined);
    await browser?.close();
    if (messages.length) console.log(messages.slice(-60).join('\n'));
  });

  it('comes back after the conference server restarts, with the share published again', async () => {
    expect(await alice.call('share')).toBe('');
    await until(
      'bob seeing the screen',
      () => bob.state(),
      (s) => s.participants.some((p) => p.id === ids.alice && p.label === 'screenshare'),
    );
    const since = await marks();
    restartConference();
    await bothConnected(since);
    const back = await alice.state();
    expect(after(back, since.alice)).toContain(RESTORING);
    expect(back.upStreams.sort()).toEqual(['camera', 'screenshare']);
    const aliceId = back.id;
    ids.bob = (await bob.state()).id;
    ids.alice = aliceId;
    await until(
      'bob seeing the screen again',
      () => bob.state(),
      (s) => s.participants.some((p) => p.id === aliceId && p.label === 'screenshare'),
    );
    await mediaBothWays();
    await alice.call('stopShare');
  });

  it('reconnects at once when the network comes back', async () => {
    const since = await marks();
    setLink(false);
    await until(
      'alice offline',
      () => alice.state(),
      (s) => after(s, since.alice).includes(OFFLINE),
    );
    setLink(true);
    await bothConnected(since);
    const state = await alice.state();
    const online = state.networkEvents.filter(([type]) => type === 'online').at(-1)?.[1] ?? 0;
    const connected = state.statusTimes.filter(([s]) => s.startsWith('connected')).at(-1)?.[1] ?? 0;
    // Without the "online" event the first attempt would wait 1500 ms after the close.
    expect(connected - online).toBeLessThan(1500);
    ids.alice = state.id;
    ids.bob = (await bob.state()).id;
    await mediaBothWays();
  });

  it('keeps the call while the service is down and the conference server answers', async () => {
    const since = await marks();
    const kept = (name: string) => messages.filter((m) => m.startsWith(`${name} warning: ${CALL_STAYS}`)).length;
    const keptBefore: Record<string, number> = { alice: kept('alice'), bob: kept('bob') };
    stopPart('service');
    try {
      // Several probes (every 5 s) find the service gone; each time the conference server
      // answers a ping, so the call and its media stay.
      for (const client of [alice, bob]) {
        await until(
          `${client.name}'s probes finding the service gone twice`,
          async () => kept(client.name) - (keptBefore[client.name] ?? 0),
          (failed) => failed >= 2,
        );
      }
      await mediaBothWays();
      for (const client of [alice, bob]) {
        const state = await client.state();
        expect(after(state, (since as Record<string, number>)[client.name] ?? 0)).toEqual([]);
        expect(state.id).toBe(ids[client.name]);
      }
    } finally {
      startPart('service');
    }
  });

  it('reconnects when the service health fails and the conference server is silent too', async () => {
    const since = await marks();
    stopPart('service');
    pausePart('conference');
    try {
      for (const client of [alice, bob]) {
        await until(
          `${client.name} reconnecting`,
          () => client.state(),
          (s) => after(s, (since as Record<string, number>)[client.name] ?? 0).includes(RESTORING),
          20_000,
        );
      }
    } finally {
      resumePart('conference');
      startPart('service');
    }
    await bothConnected(since);
    ids.alice = (await alice.state()).id;
    ids.bob = (await bob.state()).id;
    await mediaBothWays();
  });

  it('sends media through coturn when direct UDP to the conference server is blocked', async () => {
    blockDirectUdp();
    const since = await marks();
    restartConference();
    await bothConnected(since);
    ids.alice = (await alice.state()).id;
    ids.bob = (await bob.state()).id;
    await mediaBothWays();
    for (const client of [alice, bob]) {
      const types = await client.call<string[]>('candidateTypes');
      expect(types.length).toBeGreaterThan(0);
      expect(new Set(types)).toEqual(new Set(['relay']));
    }
  });

  it(
    'renews short-lived TURN credentials with an ICE restart of every stream and no media loss',
    { timeout: 200_000 },
    async () => {
      // Credentials valid for 90 s are renewed after 60 s (never sooner).
      restartServiceWithTurnTtl(90);
      const since = await marks();
      restartConference();
      await bothConnected(since);
      const connectedAt = Date.now();
      ids.alice = (await alice.state()).id;
      ids.bob = (await bob.state()).id;
      const offers = (s: ClientState) => s.sent.filter((m) => m === 'offer:renegotiate').length;
      // The renewal asks for the room's credentials: the service checks the membership again.
      const renewals = (s: ClientState) => s.requested.filter((p) => p === '/v1/calls/credentials').length;
      // An incoming stream is restarted by the server, at the client's request.
      const downRestarts = (s: ClientState) => s.sent.filter((m) => m === 'renegotiate').length;
      const connected = await alice.state();
      const before = offers(connected);
      const renewedBefore = renewals(connected);
      const downBefore = downRestarts(connected);
      const deadline = Date.now() + 80_000;
      // Media keeps flowing in every 15 s window until the renewal has happened.
      while (offers(await alice.state()) === before) {
        if (Date.now() > deadline) throw new Error('no ICE restart within 80 s');
        await mediaFlows(bob, ids.alice as string);
        await new Promise((r) => setTimeout(r, 1000));
      }
      await mediaBothWays();
      const renewed = await alice.state();
      expect(renewals(renewed)).toBeGreaterThan(renewedBefore);
      expect(downRestarts(renewed)).toBeGreaterThan(downBefore);
      // The renewal changed nothing the user sees: no status since the reconnection.
      expect(after(renewed, connected.statuses.length)).toEqual([]);
      expect(await alice.call<string[]>('candidateTypes')).toContain('relay');
      // The relayed call outlives the credentials it started with, media flowing both ways.
      while (Date.now() - connectedAt < 100_000) {
        await mediaBothWays();
        await new Promise((r) => setTimeout(r, 2000));
      }
      await mediaBothWays();
    },
  );
});
