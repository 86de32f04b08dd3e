// The built front end in Debian's Chromium on the local stack, driven as a person does: by
// typing into the forms and pressing what the screens show.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ownerCode } from '../call/stack-control';
import {
  closeDialog,
  createInvitation,
  createRoom,
  join,
  launchAppBrowser,
  openApp,
  signIn,
  waitForPlayingCard,
} from './app.mjs';

let browser: Browser;
const messages: string[] = [];

beforeAll(async () => {
  browser = await launchAppBrowser();
});

afterAll(async () => {
  await browser?.close();
});

/** Fails with what the pages logged, which is what one needs when a step times out. */
async function step<T>(run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (failure) {
    throw new Error(`${String(failure)}\npages said:\n${messages.slice(-30).join('\n')}`, { cause: failure });
  }
}

describe('two friends in a call', () => {
  it('owner signs in, makes a room and an invitation; the friend signs in with it; both call', async () => {
    const owner = await openApp(browser, { messages, label: 'owner' });
    await step(() => signIn(owner, 'Саша', ownerCode()));
    await step(() => createRoom(owner, 'Кухня'));
    const code = await step(() => createInvitation(owner));
    expect(code).toMatch(/\S{6,}/);
    await closeDialog(owner);

    const friend = await openApp(browser, { messages, label: 'friend' });
    await step(() => signIn(friend, 'Аня', code));
    await friend.getByRole('heading', { name: 'Кухня', level: 1 }).waitFor();
    expect(await friend.locator('.room-row').allTextContents()).toEqual([expect.stringContaining('Кухня')]);
    expect(await friend.getByTitle('Создать комнату').count()).toBe(0);

    await step(() => join(owner));
    await step(() => join(friend));
    await step(() => waitForPlayingCard(owner, 'Аня'));
    await step(() => waitForPlayingCard(friend, 'Саша'));
    expect(await owner.locator('.counter').textContent()).toContain('2');

    await owner.getByTitle('Выключить микрофон').click();
    await owner.getByRole('button', { name: 'Выключен' }).waitFor();
    expect(await owner.getByTitle('Включить микрофон').count()).toBe(1);

    await owner.getByRole('button', { name: 'Выйти', exact: true }).click();
    await owner.getByRole('button', { name: 'Присоединиться' }).waitFor();
    await friend.getByText('Позовите друзей').waitFor({ timeout: 20_000 });
    await friend.getByRole('button', { name: 'Выйти', exact: true }).click();
    await friend.getByRole('button', { name: 'Присоединиться' }).waitFor();
    expect(messages.filter((line) => line.includes('page error'))).toEqual([]);
  });
});

describe('layout in the real browser', () => {
  let page: Page;

  beforeAll(async () => {
    page = await openApp(browser, { messages, label: 'layout' });
    await step(() => signIn(page, 'Вера', ownerCode()));
    await step(() => createRoom(page, 'Дача'));
  });

  const sidebarWidth = () => page.locator('.sidebar').evaluate((el) => el.getBoundingClientRect().width);
  const titleTop = () => page.locator('.room-panel .title').evaluate((el) => el.getBoundingClientRect().top);

  it.each([
    [1051, 254],
    [1050, 224],
    [900, 224],
  ])('at %i px wide the sidebar is %i px', async (width, expected) => {
    await page.setViewportSize({ width, height: 800 });
    expect(await sidebarWidth()).toBe(expected);
  });

  it('the room panel title starts higher at 760 px high than at 761', async () => {
    await page.setViewportSize({ width: 1280, height: 761 });
    const tall = await titleTop();
    await page.setViewportSize({ width: 1280, height: 760 });
    expect(await titleTop()).toBeLessThan(tall);
  });

  it('a window narrower than 800 px scrolls sideways; 800 px does not', async () => {
    const overflow = () =>
      page.evaluate(() => {
        const root = document.scrollingElement ?? document.documentElement;
        return { scroll: root.scrollWidth, client: root.clientWidth };
      });
    await page.setViewportSize({ width: 799, height: 800 });
    const narrow = await overflow();
    expect(narrow.scroll).toBe(800);
    expect(narrow.scroll).toBeGreaterThan(narrow.client);
    await page.setViewportSize({ width: 800, height: 800 });
    const exact = await overflow();
    expect(exact.scroll).toBe(exact.client);
  });
});
