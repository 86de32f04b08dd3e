import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { drive, launchBrowser, openTestPage } from './browser';
import { setting } from '../harness/browser.mjs';
import { callCredentials, twoMembersOfOneRoom, type CallCredentials } from './service';

type Bytes = { audio: number; video: number };
type DownStream = {
  id: string;
  label: string | null;
  source: string | null;
  username: string | null;
  offers: number;
  closed: { replace: boolean } | null;
  tracks: string[];
  inTable: boolean;
};

// Media "keeps flowing" when both kinds gain bytes within a few seconds after a change.
async function bytesGrow(page: Page, since: Bytes): Promise<Bytes> {
  const deadline = Date.now() + 15_000;
  for (;;) {
    const now = await drive<Bytes>(page, 'received');
    if (now.audio > since.audio && now.video > since.video) return now;
    if (Date.now() > deadline) throw new Error(`media stopped: ${JSON.stringify({ since, now })}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

async function until<T>(what: string, read: () => Promise<T>, ok: (v: T) => boolean): Promise<T> {
  const deadline = Date.now() + 20_000;
  for (;;) {
    const value = await read();
    if (ok(value)) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(value)}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

describe('two clients in one group of the local stack', () => {
  let browser: Browser;
  let alice: Page;
  let bob: Page;
  const messages: string[] = [];
  const ids: Record<string, string> = {};
  let bobCredentials: CallCredentials;

  beforeAll(async () => {
    const room = await twoMembersOfOneRoom(setting('TAMSELL_OWNER_CODE'));
    const aliceCredentials = await callCredentials(room.roomId, room.owner);
    bobCredentials = await callCredentials(room.roomId, room.friend);
    expect(bobCredentials.group).toBe(aliceCredentials.group);
    browser = await launchBrowser();
    alice = await openTestPage(browser, messages);
    bob = await openTestPage(browser, messages);
    const aliceJoin = await drive<{ id: string; group: string }>(alice, 'join', aliceCredentials);
    const bobJoin = await drive<{ id: string; group: string }>(bob, 'join', bobCredentials);
    expect(aliceJoin.group).toBe(aliceCredentials.group);
    expect(bobJoin.group).toBe(aliceCredentials.group);
    ids.alice = aliceJoin.id;
    ids.bob = bobJoin.id;
  });

  afterAll(async () => {
    for (const page of [alice, bob]) if (page) await drive(page, 'leave').catch(() => {});
    await browser?.close();
    if (messages.length) console.log(messages.join('\n'));
  });

  it('both see each other in the users table', async () => {
    for (const page of [alice, bob]) {
      const users = await until(
        'both users',
        () => drive<{ id: string }[]>(page, 'users'),
        (list) => list.length === 2,
      );
      expect(users.map((u) => u.id).sort()).toEqual([ids.alice, ids.bob].sort());
    }
  });

  it("delivers the publisher's camera and microphone to the other client", async () => {
    const published = await drive<{ kinds: string[] }>(alice, 'publish');
    expect(published.kinds).toEqual(['audio', 'video']);
    const [down] = await until(
      'the down stream with both tracks',
      () => drive<DownStream[]>(bob, 'downStreams'),
      (list) => list.length === 1 && list[0]!.tracks.length === 2,
    );
    expect(down).toMatchObject({ label: 'camera', source: ids.alice, tracks: ['audio', 'video'], inTable: true });
    await bytesGrow(bob, await bytesGrow(bob, { audio: 0, video: 0 }));
    const users = await drive<{ id: string; streams: unknown }[]>(bob, 'users');
    expect(users.find((u) => u.id === ids.alice)!.streams).toEqual({ camera: { audio: true, video: true } });
  });

  it('keeps media flowing through a renegotiation', async () => {
    const before = await drive<Bytes>(bob, 'received');
    expect(await drive<number>(alice, 'renegotiate')).toBe(1);
    await bytesGrow(bob, await bytesGrow(bob, before));
  });

  it('keeps media flowing through an ICE restart of the up stream', async () => {
    const before = await drive<Bytes>(bob, 'received');
    const ufrag = await drive<{ before: string; after: string }>(alice, 'restartIce');
    expect(ufrag.after).not.toBe(ufrag.before);
    await bytesGrow(bob, await bytesGrow(bob, before));
  });

  it('keeps media flowing when the receiver asks the server for an ICE restart', async () => {
    const before = await drive<Bytes>(bob, 'received');
    expect(await drive<number>(bob, 'restartDownIce')).toBe(1);
    const [down] = await drive<DownStream[]>(bob, 'downStreams');
    expect(down!.offers).toBe(2);
    await bytesGrow(bob, await bytesGrow(bob, before));
  });

  it('fails a join whose code the authorisation server refuses, with its status', async () => {
    const stranger = await openTestPage(browser, messages);
    try {
      const joining = drive(stranger, 'join', { ...bobCredentials, joinCode: 'not-a-join-code' });
      await expect(joining).rejects.toThrow('The authorisation server said 403');
    } finally {
      await drive(stranger, 'leave');
      await stranger.context().close();
    }
  });

  it('removes the stream on the other side when the publisher closes it', async () => {
    expect(await drive<number>(alice, 'closeUp')).toBe(1);
    const [down] = await until(
      'the close of the down stream',
      () => drive<DownStream[]>(bob, 'downStreams'),
      (list) => list[0]!.closed !== null,
    );
    expect(down).toMatchObject({ closed: { replace: false }, inTable: false });
    const users = await drive<{ id: string; streams: unknown }[]>(bob, 'users');
    expect(users.find((u) => u.id === ids.alice)!.streams).toEqual({});
  });
});
