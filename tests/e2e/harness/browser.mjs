// Shared pieces of browser end-to-end tests against the local stack. Run the tests under
// `scripts/stack exec` (the namespace, the CA for Node, TAMSELL_STACK_* in the environment):
//   publishPages(dir, name)  copies a folder of test pages to the stack's test-page origin
//   launchChromium()         Debian's Chromium with fake camera and microphone, trusting the
//                            stack's CA through the NSS database of TAMSELL_STACK_BROWSER_HOME
//   openPage(browser, url)   a page in a context of its own (one per user) with camera and
//                            microphone granted to the test-page origin
//   setting(name)            a TAMSELL_STACK_* value that `scripts/stack exec` set
// Types for the TypeScript suites: browser.d.mts beside this file (kept plain JavaScript so
// that the Node tests under tests/stack/ and bench/ run it without a compiler).
import { cpSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run this under scripts/stack exec`);
  return value;
}

/** Copies `dir` to <test pages>/<name>/; resolves to its base URL and a cleanup function. */
export function publishPages(dir, name) {
  const target = join(setting('TAMSELL_STACK_TEST_PAGES_DIR'), name);
  rmSync(target, { recursive: true, force: true });
  mkdirSync(target, { recursive: true });
  cpSync(dir, target, { recursive: true });
  return {
    baseUrl: `${setting('TAMSELL_STACK_TEST_ORIGIN')}/${name}/`,
    remove: () => rmSync(target, { recursive: true, force: true }),
  };
}

export function launchChromium({ args = [] } = {}) {
  return chromium.launch({
    executablePath: process.env.TAMSELL_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    // Not --use-fake-ui-for-media-stream: with it Chromium gathers no ICE candidates.
    // --no-sandbox: Chromium refuses its sandbox as root (CI); nothing but test pages load.
    args: [
      '--use-fake-device-for-media-stream',
      '--no-sandbox',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-default-apps',
      '--disable-dev-shm-usage',
      '--no-first-run',
      ...args,
    ],
    env: { ...process.env, HOME: setting('TAMSELL_STACK_BROWSER_HOME') },
  });
}

/**
 * Opens `url` in a fresh context; console lines and page errors go to `messages`, after
 * `label` when given (which page said it, when several share one list).
 */
export async function openPage(browser, url, messages = [], label = '') {
  const from = label ? `${label} ` : '';
  const context = await browser.newContext();
  await context.grantPermissions(['camera', 'microphone'], { origin: setting('TAMSELL_STACK_TEST_ORIGIN') });
  const page = await context.newPage();
  page.on('console', (m) => messages.push(`${from}${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => messages.push(`${from}page error: ${e.message}`));
  await page.goto(url);
  return page;
}
