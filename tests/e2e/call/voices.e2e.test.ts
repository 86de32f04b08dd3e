// Voices that must be heard: someone whose computer has no camera joins and is heard, and
// someone who shares the screen stays heard through the camera stream.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { ownerCode } from './stack-control';
import { CallClient, launchCallBrowser, until } from './client';
import { membersOfOneRoom, type Tokens } from './service';

/** Audio bytes from `source` (its stream labelled `label`) keep growing at `listener`. */
async function heard(listener: CallClient, source: string, label: string): Promise<void> {
  const before = await listener.received(source, label);
  await until(
    `${listener.name} hearing ${source} (${label})`,
    () => listener.received(source, label),
    (now) => now.audio > before.audio + 2000,
  );
}

describe('voices in a call', () => {
  let browser: Browser;
  const messages: string[] = [];
  let roomId = '';
  let tokens: Tokens[] = [];
  let alice: CallClient;
  let eve: CallClient;
  const ids = { alice: '', eve: '' };

  beforeAll(async () => {
    ({ roomId, members: tokens } = await membersOfOneRoom(ownerCode(), ['Алиса', 'Ева']));
    browser = await launchCallBrowser();
    alice = await CallClient.open(browser, 'alice', messages);
    eve = await CallClient.open(browser, 'eve', messages, '&camera=none');
  });

  afterAll(async () => {
    for (const client of [alice, eve]) await client?.call('leave').catch(() => undefined);
    await browser?.close();
    if (messages.length) console.log(messages.slice(-80).join('\n'));
  });

  it('someone without a camera joins, is told so briefly, and is heard', async () => {
    for (const [client, member] of [
      [alice, tokens[0]],
      [eve, tokens[1]],
    ] as const) {
      const joined = await client.call<{ errorText: string }>('join', member, roomId);
      expect(joined.errorText).toBe('');
    }
    const eveState = await until(
      'eve connected',
      () => eve.state(),
      (s) => s.status === 'connected',
    );
    expect(eveState.noticeText).toBe('Камера не найдена.');
    expect(eveState.localTracks.map((t) => t.kind)).toEqual(['audio']);
    ids.eve = eveState.id;
    ids.alice = (
      await until(
        'alice connected',
        () => alice.state(),
        (s) => s.status === 'connected',
      )
    ).id;
    const seen = await until(
      "alice receiving eve's voice",
      () => alice.state(),
      (s) => s.participants.some((p) => p.id === ids.eve && p.voiceKinds.includes('audio')),
    );
    expect(seen.participants.find((p) => p.id === ids.eve)?.voiceKinds).toEqual(['audio']);
    await heard(alice, ids.eve, 'camera');
  });

  it('someone sharing the screen is shown by the screen and still heard through the camera stream', async () => {
    expect(await alice.call('share')).toBe('');
    // The server offers a stream with the tracks it has received so far and adds the others
    // as their first packets come: the camera's picture may join its sound a moment later.
    const seen = await until(
      "eve seeing alice's screen, and the picture of her camera stream",
      () => eve.state(),
      (s) =>
        s.participants.some((p) => p.id === ids.alice && p.label === 'screenshare' && p.voiceKinds.includes('video')),
    );
    const shown = seen.participants.find((p) => p.id === ids.alice);
    expect(shown?.kinds).toEqual(['video']);
    expect(shown?.voiceKinds).toEqual(['audio', 'video']);
    await heard(eve, ids.alice, 'camera');
    await alice.call('stopShare');
  });
});
