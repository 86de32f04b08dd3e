// Figures of the user interface: the built front end (with the fake host bridge) in Debian's
// Chromium on the local stack. Run through bench/ui-bench.sh, which builds the pages and runs
// this inside the stack's namespace. Figures are printed, never asserted.
//   payload     gzip bytes of the JS the page loads at start, and of the fonts
//   first       page load → first screen (the sign-in form) drawn, and → fonts ready; 10 loads
//   callcpu     the call view's main-thread CPU in the owner's page with 4 cards (4 in a call)
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join as joinPath } from 'node:path';
import { gzipSync } from 'node:zlib';
import {
  APP_DIR,
  closeDialog,
  createInvitation,
  createRoom,
  join,
  launchAppBrowser,
  openApp,
  setting,
  signIn,
  waitForPlayingCard,
} from '../tests/e2e/ui/app.mjs';

const modes = process.argv.slice(2).length ? process.argv.slice(2) : ['payload', 'first', 'callcpu'];
const dir = joinPath(setting('TAMSELL_STACK_TEST_PAGES_DIR'), APP_DIR);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;

if (modes.includes('payload')) {
  const html = readFileSync(joinPath(dir, 'index.html'), 'utf8');
  const scripts = [...html.matchAll(/<script[^>]*src="([^"]+)"/g)].map((m) => m[1].replace(/^\/[^/]+\//, ''));
  let js = 0;
  for (const src of scripts) {
    const size = gzipSync(readFileSync(joinPath(dir, src))).length;
    js += size;
    console.log(`payload: ${src} gzip ${kb(size)}`);
  }
  console.log(`payload: JS loaded at start, gzip ${kb(js)} (goal ≤ 150 KB)`);
  const assets = readdirSync(joinPath(dir, 'assets'));
  const css = assets.filter((f) => f.endsWith('.css'));
  for (const file of css)
    console.log(`payload: ${file} gzip ${kb(gzipSync(readFileSync(joinPath(dir, 'assets', file))).length)}`);
  let fonts = 0;
  let fontsRaw = 0;
  for (const file of assets.filter((f) => f.endsWith('.woff2'))) {
    const bytes = readFileSync(joinPath(dir, 'assets', file));
    fontsRaw += bytes.length;
    fonts += gzipSync(bytes).length;
  }
  console.log(
    `payload: fonts (${assets.filter((f) => f.endsWith('.woff2')).length} woff2) ${kb(fontsRaw)}, gzip ${kb(fonts)}`,
  );
}

const FIRST_SCREEN_PROBE = `window.firstScreenAt = new Promise((resolve) => {
  const seen = () => document.querySelector('.sign-in') &&
    requestAnimationFrame(() => setTimeout(() => resolve(performance.now())));
  new MutationObserver((_, observer) => { if (seen()) observer.disconnect(); })
    .observe(document, { childList: true, subtree: true });
});`;

const browser = await launchAppBrowser();
try {
  if (modes.includes('first')) {
    const drawn = [];
    const fonts = [];
    for (let i = 0; i < 10; i++) {
      // The first frame after the sign-in form exists, from navigation start, taken in the page.
      const page = await openApp(browser, { init: FIRST_SCREEN_PROBE });
      await page.locator('.sign-in').waitFor();
      const [form, ready] = await page.evaluate(async () => {
        await document.fonts.ready;
        const fontsAt = performance.now();
        return [await window.firstScreenAt, fontsAt];
      });
      drawn.push(form);
      fonts.push(ready);
      await page.context().close();
    }
    console.log(
      `first: load → first screen painted, median ${median(drawn).toFixed(0)} ms (min ${Math.min(...drawn).toFixed(0)}, max ${Math.max(...drawn).toFixed(0)})`,
    );
    console.log(`first: load → fonts ready, median ${median(fonts).toFixed(0)} ms`);
  }

  if (modes.includes('callcpu')) {
    const code = () =>
      execFileSync(
        setting('TAMSELL_STACK_SERVER_BIN'),
        ['invite-owner', '--config', setting('TAMSELL_STACK_SERVICE_CONFIG')],
        {
          encoding: 'utf8',
        },
      ).trim();
    const owner = await openApp(browser, { width: 1280, height: 800 });
    await signIn(owner, 'Саша', code());
    await createRoom(owner, 'Замер');
    const pages = [owner];
    for (const name of ['Аня', 'Миша', 'Вера']) {
      const invitation = await createInvitation(owner);
      await closeDialog(owner);
      const friend = await openApp(browser, { width: 640, height: 480 });
      await signIn(friend, name, invitation);
      pages.push(friend);
    }
    for (const page of pages) await join(page);
    for (const name of ['Аня', 'Миша', 'Вера']) await waitForPlayingCard(owner, name, 60_000);
    const cdp = await owner.context().newCDPSession(owner);
    await cdp.send('Performance.enable');
    const metrics = async () =>
      Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const before = await metrics();
    await new Promise((r) => setTimeout(r, 10_000));
    const after = await metrics();
    const span = after.Timestamp - before.Timestamp;
    const share = (name) => (((after[name] - before[name]) / span) * 100).toFixed(1);
    console.log(
      `callcpu: owner page with 4 cards over ${span.toFixed(1)} s: main thread ${share('TaskDuration')} % ` +
        `(script ${share('ScriptDuration')} %, layout ${share('LayoutDuration')} %, style ${share('RecalcStyleDuration')} %)`,
    );
    for (const page of pages) await page.getByRole('button', { name: 'Выйти', exact: true }).click();
  }
} finally {
  await browser.close();
}
