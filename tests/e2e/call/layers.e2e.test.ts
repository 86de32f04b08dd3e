import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { ownerCode } from './stack-control';
import { CallClient, launchCallBrowser, until } from './client';
import { membersOfOneRoom } from './service';

type Size = { width: number; height: number };

// The camera goes out in two layers; a receiver gets the one its tile needs, read from the
// received stream's own statistics.
describe('tile-sized reception', () => {
  let browser: Browser;
  const messages: string[] = [];
  let alice: CallClient;
  let bob: CallClient;
  let carol: CallClient;
  let aliceId = '';
  let carolId = '';

  beforeAll(async () => {
    const { roomId, members } = await membersOfOneRoom(ownerCode(), ['Алиса', 'Борис', 'Вера']);
    browser = await launchCallBrowser();
    alice = await CallClient.open(browser, 'alice', messages);
    bob = await CallClient.open(browser, 'bob', messages);
    // Carol's media engine keeps one encoding of the two asked, as one without a second
    // encoder does.
    carol = await CallClient.open(browser, 'carol', messages, '&layers=one');
    for (const [client, member] of [
      [alice, members[0]],
      [bob, members[1]],
      [carol, members[2]],
    ] as const) {
      await client.call('join', member, roomId);
      await until(
        `${client.name} connected`,
        () => client.state(),
        (s) => s.status === 'connected',
      );
    }
    aliceId = (await alice.state()).id;
    carolId = (await carol.state()).id;
  });

  afterAll(async () => {
    for (const client of [alice, bob, carol]) await client?.call('leave').catch(() => undefined);
    await browser?.close();
    if (messages.length) console.log(messages.slice(-80).join('\n'));
  });

  const frame = (of = aliceId) => bob.call<Size>('frameSize', of);
  const settlesAt = (what: string, ok: (s: Size) => boolean, of = aliceId) => until(what, () => frame(of), ok, 30_000);

  it('sends the camera as the layers h and l', async () => {
    expect(await alice.call<string[]>('cameraLayers')).toEqual(['h', 'l']);
  });

  it('a large tile gets the full layer, a small one the low layer, and back', async () => {
    const key = `${aliceId}:camera`;
    await bob.call('setTile', key, 1600, 900);
    // The full layer is the camera as captured; the browser may hold it back until its
    // bandwidth estimate has grown, so the picture settles on the largest size seen.
    const full = await settlesAt('the full layer', (s) => s.width >= 1280);
    await bob.call('setTile', key, 320, 180);
    const low = await settlesAt('the low layer', (s) => s.width > 0 && s.width <= full.width / 2);
    expect(low).toEqual({ width: full.width / 2, height: full.height / 2 });
    // Still at least the tile's size: the low layer covers a 320×180 tile.
    expect(low.width).toBeGreaterThanOrEqual(320);
    await bob.call('setTile', key, 1600, 900);
    await settlesAt('the full layer again', (s) => s.width === full.width && s.height === full.height);
  });

  it('a camera sent as one layer keeps coming in full to a small tile', async () => {
    expect(await carol.call<string[]>('cameraLayers')).toHaveLength(1);
    const key = `${carolId}:camera`;
    await bob.call('setTile', key, 1600, 900);
    await settlesAt("carol's picture", (s) => s.width >= 640, carolId);
    await bob.call('setTile', key, 320, 180);
    const before = await bob.received(carolId, 'camera');
    await until(
      "carol's picture going on",
      () => bob.received(carolId, 'camera'),
      (now) => now.frames > before.frames + 30,
    );
    // Her only layer, never a stalled or missing picture.
    expect((await frame(carolId)).width).toBeGreaterThanOrEqual(640);
  });
});
