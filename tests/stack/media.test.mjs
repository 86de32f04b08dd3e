// Real media through the stack: two Chromium pages in the namespace, one publishing the fake
// camera and microphone, one receiving. Directly, and with direct media to the conference
// server cut so that only coturn's relay remains.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { launchChromium, openPage, publishPages } from '../e2e/harness/browser.mjs';
import { memberOf, ownerWithRoom, stack } from './lib/stack.mjs';

const stackScript = fileURLToPath(new URL('../../scripts/stack', import.meta.url));
const directMedia = (allowed) =>
  execFileSync(stackScript, [allowed ? 'allow-direct-media' : 'block-direct-media'], { stdio: 'inherit' });

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls the receiver until audio, video and decoded frames arrive, or the time is up. */
async function receivedMedia(page, ms) {
  const deadline = Date.now() + ms;
  let last;
  do {
    last = await page.evaluate(() => window.peer.received());
    if (last.audio > 0 && last.video > 0 && last.framesDecoded > 0) return last;
    await sleep(250);
  } while (Date.now() < deadline);
  // What went wrong in the page's signalling, for the failure's message.
  return { ...last, log: await page.evaluate(() => window.peer.log) };
}

describe('media through the stack', () => {
  let browser;
  let pages;
  let owner;
  let guest;
  const messages = [];
  before(async () => {
    owner = await ownerWithRoom('Анна');
    guest = await memberOf(owner, 'Борис');
    pages = publishPages(fileURLToPath(new URL('./pages', import.meta.url)), 'stack-peer');
    browser = await launchChromium();
  });
  after(async () => {
    directMedia(true);
    await browser?.close();
    pages?.remove();
  });

  async function call(useTurn) {
    const url = `${pages.baseUrl}peer.html`;
    const [alice, bob] = [await openPage(browser, url, messages), await openPage(browser, url, messages)];
    const start = (page, who, publish) =>
      page.evaluate((o) => window.peer.start(o), {
        origin: stack.origin,
        accessToken: who.token,
        roomId: who.room.id,
        publish,
        useTurn,
      });
    await start(alice, owner, true);
    await start(bob, guest, false);
    return {
      bob,
      hangUp: () => Promise.all([alice.context().close(), bob.context().close()]),
    };
  }

  /** One call with direct media allowed or cut; what the receiver got within `ms`. */
  async function measure({ direct, useTurn, ms }) {
    directMedia(direct);
    const { bob, hangUp } = await call(useTurn);
    try {
      return await receivedMedia(bob, ms);
    } finally {
      await hangUp();
    }
  }
  const flowing = (got) => got.audio > 0 && got.video > 0 && got.framesDecoded > 0;

  test('the receiver gets audio and video straight from the conference server', async () => {
    const got = await measure({ direct: true, useTurn: false, ms: 15_000 });
    assert.ok(flowing(got), `${JSON.stringify(got)} ${messages}`);
    assert.ok(
      got.paths.every((p) => p === 'host' || p === 'prflx'),
      JSON.stringify(got.paths),
    );
  });

  test('with direct media cut, media flows through coturn with the service credentials', async () => {
    const got = await measure({ direct: false, useTurn: true, ms: 20_000 });
    assert.ok(flowing(got), `${JSON.stringify(got)} ${messages}`);
    assert.ok(got.paths.length > 0 && got.paths.every((p) => p === 'relay'), JSON.stringify(got.paths));
  });

  test('with direct media cut and no TURN server, nothing arrives (the cut is real)', async () => {
    const got = await measure({ direct: false, useTurn: false, ms: 6_000 });
    assert.equal(got.audio + got.video, 0, JSON.stringify(got));
  });
});
