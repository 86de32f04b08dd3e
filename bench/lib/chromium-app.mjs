// The same front end in Debian's Chromium as an app window (`chromium --app=URL`), the way a
// person without the program would open it: on an X display of its own, with its own profile,
// fake camera and microphone, and a DevTools port through which the bench drives it like the
// real program (tests/e2e/program/person.mjs). The page is the built front end with the fake
// host bridge (bench/program-bench.sh puts it at <test pages>/<TAMSELL_APP_PAGES>/app.html).
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { freePort, remember, waitFor } from '../../tests/shell/fixture.mjs';
import { setting } from '../../tests/e2e/harness/browser.mjs';

/** Starts the app window on `display`; answers {app, page, close()} (app: the process). */
export async function startChromiumApp({ display, home }) {
  const url = `${setting('TAMSELL_STACK_TEST_ORIGIN')}/${process.env.TAMSELL_APP_PAGES ?? 'program-bench'}/app.html`;
  const profile = await mkdtemp(join(home, 'chromium-'));
  const port = await freePort();
  const app = remember(
    spawn(
      process.env.TAMSELL_CHROMIUM ?? '/usr/bin/chromium',
      [
        `--app=${url}`,
        `--user-data-dir=${profile}`,
        `--remote-debugging-port=${port}`,
        '--window-size=1280,820',
        '--use-fake-device-for-media-stream',
        '--no-sandbox', // root in CI, as the program's QTWEBENGINE_DISABLE_SANDBOX
        '--no-first-run',
        '--no-default-browser-check',
        '--disable-background-networking',
        '--disable-component-update',
      ],
      {
        env: { PATH: process.env.PATH, HOME: home, DISPLAY: display },
        detached: true, // own process group: measured and ended as one
        stdio: 'ignore',
      },
    ),
    true,
  );
  const browser = await waitFor(
    async () => puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null }).catch(() => null),
    { timeout: 20000, what: "Chromium's DevTools port" },
  );
  // The program grants camera and microphone to its own page; Chromium would ask the person.
  await browser
    .defaultBrowserContext()
    .overridePermissions(setting('TAMSELL_STACK_TEST_ORIGIN'), ['camera', 'microphone']);
  const page = await waitFor(async () => (await browser.pages()).find((p) => p.url() === url), {
    what: 'the app page',
  });
  return {
    app,
    page,
    async close() {
      await browser.disconnect().catch(() => {});
      try {
        process.kill(-app.pid, 'SIGKILL');
      } catch {
        /* already ended */
      }
      await rm(profile, { recursive: true, force: true });
    },
  };
}
