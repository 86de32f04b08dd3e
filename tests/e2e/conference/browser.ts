// Debian's Chromium under Playwright, with fake camera and microphone, one context per
// user so that each page is a separate client. Runs inside the stack's namespace, where
// the browser's NSS database (HOME) trusts the stack's CA.
import { chromium, type Browser, type Page } from 'playwright-core';
import { setting } from './service';

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.TAMSELL_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    // Not --use-fake-ui-for-media-stream: with it Chromium gathers no ICE candidates.
    args: [
      '--use-fake-device-for-media-stream',
      '--no-sandbox',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-default-apps',
      '--disable-dev-shm-usage',
      '--no-first-run',
    ],
    env: { ...process.env, HOME: setting('TAMSELL_STACK_BROWSER_HOME') },
  });
}

export async function openTestPage(browser: Browser, messages: string[]): Promise<Page> {
  const origin = setting('TAMSELL_STACK_TEST_ORIGIN');
  const context = await browser.newContext();
  await context.grantPermissions(['camera', 'microphone'], { origin });
  const page = await context.newPage();
  page.on('console', (m) => messages.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => messages.push(`page error: ${e.message}`));
  await page.goto(`${origin}/conference-e2e/index.html`);
  const loaded = await page.evaluate('typeof ServerConnection === "function" && typeof e2e === "object"');
  if (!loaded) throw new Error('the test page did not load /galene/protocol.js');
  return page;
}

/** Calls one function of the page's driver with JSON arguments. */
export function drive<T>(page: Page, name: string, ...args: unknown[]): Promise<T> {
  const list = args.map((a) => JSON.stringify(a)).join(', ');
  return page.evaluate(`e2e.${name}(${list})`) as Promise<T>;
}
