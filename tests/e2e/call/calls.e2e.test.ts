import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { ownerCode } from './stack-control';
import { CallClient, launchCallBrowser, mediaFlows, until } from './client';
import { membersOfOneRoom, type Tokens } from './service';

describe('three clients in one room', () => {
  let browser: Browser;
  const clients: CallClient[] = [];
  const ids: string[] = [];
  const messages: string[] = [];
  let roomId = '';
  let tokens: Tokens[] = [];

  beforeAll(async () => {
    ({ roomId, members: tokens } = await membersOfOneRoom(ownerCode(), ['Алиса', 'Борис', 'Вера', 'Дима']));
    browser = await launchCallBrowser();
    for (const name of ['alice', 'bob', 'carol']) clients.push(await CallClient.open(browser, name, messages));
    // A client whose host reports Windows 11: its shares carry the system sound player.
    clients.push(await CallClient.open(browser, 'dave', messages, '&build=22631'));
  });

  afterAll(async () => {
    for (const client of clients) await client.call('leave').catch(() => undefined);
    await browser?.close();
    if (messages.length) console.log(messages.slice(-80).join('\n'));
  });

  it('two clients see and hear each other', async () => {
    const [alice, bob] = clients as [CallClient, CallClient];
    // joinRoom ends once the media is published; the group join may or may not be done.
    for (const [client, member] of [
      [alice, tokens[0]],
      [bob, tokens[1]],
    ] as const) {
      const joined = await client.call<{ errorText: string; status: string }>('join', member, roomId);
      expect(joined.errorText).toBe('');
      expect(['reconnecting', 'connected']).toContain(joined.status);
    }
    for (const client of [alice, bob]) {
      const state = await until(
        `${client.name} connected`,
        () => client.state(),
        (s) => s.status === 'connected',
      );
      ids.push(state.id);
      expect(state.statuses[0]).toBe('reconnecting|Подключаемся…');
    }
    const [aliceId, bobId] = ids as [string, string];
    for (const [client, other] of [
      [alice, bobId],
      [bob, aliceId],
    ] as const) {
      const state = await until(
        `${client.name} seeing the other's camera`,
        () => client.state(),
        (s) => s.participants.some((p) => p.id === other && p.kinds.join() === 'audio,video'),
      );
      expect(state.participants.map((p) => p.id).sort()).toEqual([aliceId, bobId].sort());
      expect(state.participants.find((p) => p.id === other)?.label).toBe('camera');
      await mediaFlows(client, other);
    }
  });

  it('a third client sees both others and both see it', async () => {
    const carol = clients[2] as CallClient;
    await carol.call('join', tokens[2], roomId);
    const state = await until(
      'carol connected',
      () => carol.state(),
      (s) => s.status === 'connected',
    );
    ids.push(state.id);
    for (const client of clients.slice(0, 3)) {
      const others = ids.filter((id) => id !== (ids[clients.indexOf(client)] as string));
      await until(
        `${client.name} seeing everybody`,
        () => client.state(),
        (s) => others.every((id) => s.participants.some((p) => p.id === id && p.kinds.join() === 'audio,video')),
      );
      for (const other of others) await mediaFlows(client, other);
    }
  });

  it('switching the microphone mid-call sends no new offer and stops the old track', async () => {
    const alice = clients[0] as CallClient;
    const devices = await alice.call<{ deviceId: string; kind: string; label: string }[]>('devices');
    const before = await alice.state();
    const current = before.microphone;
    const other = devices.find(
      (d) => d.kind === 'audioinput' && d.label !== current?.label && d.deviceId !== 'default',
    );
    expect(other, JSON.stringify(devices)).toBeDefined();
    expect(await alice.call('selectMicrophone', other?.deviceId)).toEqual({ errorText: '', oldTrack: 'ended' });
    const after = await alice.state();
    expect(after.localTracks.map((t) => t.kind).sort()).toEqual(['audio', 'video']);
    expect(after.microphone).toEqual({ label: other?.label, state: 'live' });
    const offers = (s: typeof before) => s.sent.filter((m) => m.startsWith('offer')).length;
    expect(offers(after)).toBe(offers(before));
    await mediaFlows(clients[1] as CallClient, ids[0] as string);
  });

  it('a shared screen replaces the camera on the others and the camera comes back after', async () => {
    const [alice, bob] = clients as [CallClient, CallClient];
    expect(await alice.call('share')).toBe('');
    const shared = await alice.state();
    expect(shared.upStreams.sort()).toEqual(['camera', 'screenshare']);
    expect(shared.note).toBe('В Windows 10 системный звук при показе экрана не передаётся.');
    await until(
      'bob seeing the screen',
      () => bob.state(),
      (s) => s.participants.some((p) => p.id === ids[0] && p.label === 'screenshare' && p.kinds.includes('video')),
    );
    await alice.call('endShareFromPlatform');
    const ended = await alice.state();
    expect(ended.sent.at(-1), ended.sent.join()).toBe('close');
    await until(
      'bob seeing the camera again',
      () => bob.state(),
      (s) => s.participants.some((p) => p.id === ids[0] && p.label === 'camera'),
    );
    expect((await alice.state()).upStreams).toEqual(['camera']);
  });

  it("on Windows 11 the shared screen carries the system sound player's track", async () => {
    const [, bob, , dave] = clients as [CallClient, CallClient, CallClient, CallClient];
    await dave.call('join', tokens[3], roomId);
    const joined = await until(
      'dave connected',
      () => dave.state(),
      (s) => s.status === 'connected',
    );
    expect(await dave.call('share')).toBe('');
    const sharing = await dave.state();
    expect(sharing.note).toBe('Системный звук захватывается Windows с исключением Tamsell.');
    expect(sharing.hostInvoked).toEqual(['windows_version', 'start_wasapi_capture']);
    const seen = await until(
      "bob seeing dave's screen with sound",
      () => bob.state(),
      (s) =>
        s.participants.some((p) => p.id === joined.id && p.label === 'screenshare' && p.kinds.join() === 'audio,video'),
    );
    expect(seen.participants.length).toBeGreaterThanOrEqual(3);
    // The screen stream itself carries sound: the worklet's track reaches the others.
    await mediaFlows(bob, joined.id, 15_000, 'screenshare');
    await dave.call('stopShare');
    expect((await dave.state()).hostInvoked.at(-1)).toBe('stop_wasapi_capture');
    await dave.call('leave');
    await until(
      'bob seeing dave go',
      () => bob.state(),
      (s) => !s.participants.some((p) => p.id === joined.id),
    );
  });

  it('leaving removes the participant on the others', async () => {
    const carol = clients[2] as CallClient;
    await carol.call('leave');
    const left = await carol.state();
    expect([left.status, left.participants, left.localTracks]).toEqual(['ended', [], []]);
    for (const client of clients.slice(0, 2)) {
      await until(
        `${client.name} seeing carol go`,
        () => client.state(),
        (s) => !s.participants.some((p) => p.id === ids[2]) && s.participants.length === 2,
      );
    }
  });
});
