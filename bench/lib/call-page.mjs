// The call engine test page (the real client layer with a fake host) as the benches drive it.
import { openPage } from '../../tests/e2e/harness/browser.mjs';
import { env } from './stack-room.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One page of the test origin; `call(name, ...args)` runs window.callE2e[name] in it.
// `query` is appended to the page's address (e.g. "&layers=one").
export async function callPage(browser, query = '') {
  const page = await openPage(
    browser,
    `${env('TAMSELL_STACK_TEST_ORIGIN')}/call-e2e/index.html?turnHost=${env('TAMSELL_STACK_TURN_HOST')}${query}`,
  );
  await page.waitForFunction('typeof window.callE2e === "object"');
  const call = (name, ...args) =>
    page.evaluate(`window.callE2e.${name}(${args.map((a) => JSON.stringify(a)).join(', ')})`);
  return { page, call };
}

// Reads until `ok` holds of the value, every `every` ms, for at most `ms`.
export async function until(read, ok, ms = 30_000, every = 100) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await read();
    if (ok(value)) return value;
    if (Date.now() > deadline) throw new Error(`timed out: ${JSON.stringify(value).slice(0, 400)}`);
    await sleep(every);
  }
}
