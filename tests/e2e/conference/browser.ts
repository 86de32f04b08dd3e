// Debian's Chromium under Playwright, with fake camera and microphone, one context per
// user so that each page is a separate client. Runs inside the stack's namespace, where
// the browser's NSS database (HOME) trusts the stack's CA.
import type { Browser, Page } from 'playwright-core';
import { launchChromium, openPage, setting } from '../harness/browser.mjs';

export const launchBrowser = (): Promise<Browser> => launchChromium();

export async function openTestPage(browser: Browser, messages: string[]): Promise<Page> {
  const page = await openPage(browser, `${setting('TAMSELL_STACK_TEST_ORIGIN')}/conference-e2e/index.html`, messages);
  const loaded = await page.evaluate('typeof ServerConnection === "function" && typeof e2e === "object"');
  if (!loaded) throw new Error('the test page did not load /galene/protocol.js');
  return page;
}

/** Calls one function of the page's driver with JSON arguments. */
export function drive<T>(page: Page, name: string, ...args: unknown[]): Promise<T> {
  const list = args.map((a) => JSON.stringify(a)).join(', ');
  return page.evaluate(`e2e.${name}(${list})`) as Promise<T>;
}
