// The chat of a call between two pages: a line typed in one shows in the other, its markup
// as text, under the sender's name.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { ownerCode } from './stack-control';
import { CallClient, launchCallBrowser, until } from './client';
import { membersOfOneRoom } from './service';

/** The chat lines a page shows: name, the text as shown, and whether it holds any element. */
function shownLines(client: CallClient) {
  return client.page.$$eval('.chat-panel .line', (lines) =>
    lines.map((line) => {
      const text = line.querySelector('.text');
      return {
        name: line.querySelector('.name')?.textContent ?? '',
        text: text?.textContent ?? '',
        elements: [...(text?.querySelectorAll('*') ?? [])].map((e) => e.tagName.toLowerCase()),
      };
    }),
  );
}

describe('chat in a call', () => {
  let browser: Browser;
  const messages: string[] = [];
  let alice: CallClient;
  let bob: CallClient;

  beforeAll(async () => {
    const { roomId, members } = await membersOfOneRoom(ownerCode(), ['Алиса', 'Борис']);
    browser = await launchCallBrowser();
    alice = await CallClient.open(browser, 'alice', messages);
    bob = await CallClient.open(browser, 'bob', messages);
    await alice.call('join', members[0], roomId);
    await bob.call('join', members[1], roomId);
    for (const client of [alice, bob]) {
      await until(
        `${client.name} connected`,
        () => client.state(),
        (s) => s.status === 'connected',
      );
    }
  });

  afterAll(async () => {
    for (const client of [alice, bob]) await client?.call('leave').catch(() => undefined);
    await browser?.close();
    if (messages.length) console.log(messages.slice(-60).join('\n'));
  });

  it('shows a typed line in the other page, markup as text, and links as links', async () => {
    const markup = '<b>жирный</b> <img src=x onerror="document.title=\'pwned\'"> https://example.test/a';
    await alice.page.fill('.chat-panel textarea', markup);
    await alice.page.press('.chat-panel textarea', 'Enter');

    const seen = await until(
      'bob sees the line',
      () => shownLines(bob),
      (lines) => lines.length > 0,
    );
    expect(seen).toEqual([{ name: 'Алиса', text: markup, elements: ['a'] }]);
    expect(await bob.page.$eval('.chat-panel .line a', (a) => a.getAttribute('href'))).toBe('https://example.test/a');
    expect(await bob.page.title()).not.toBe('pwned');
    // The sender sees its own line, relayed by the server, as its own.
    const own = await until(
      'alice sees her line',
      () => shownLines(alice),
      (lines) => lines.length > 0,
    );
    expect(own.map((line) => [line.name, line.text])).toEqual([['Вы', markup]]);
    expect(await alice.page.inputValue('.chat-panel textarea')).toBe('');
  });
});
