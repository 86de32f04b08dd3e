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
  launchChromium,
  openApp,
  signIn,
  waitForPlayingCard,
} from './app.mjs';

let browser: Browser;
// Headless Chromium answers a screen share only through its fake media UI: the friend, who
// shares, has a browser of their own with it.
let sharingBrowser: Browser;
const messages: string[] = [];

beforeAll(async () => {
  browser = await launchAppBrowser();
  sharingBrowser = await launchChromium({ args: ['--use-fake-ui-for-media-stream'] });
});

afterAll(async () => {
  await browser?.close();
  await sharingBrowser?.close();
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
    // A copied code says so in a notice over the dialog.
    await owner.getByTitle('Скопировать').click();
    await owner.locator('.notice', { hasText: 'Код скопирован' }).waitFor();
    await closeDialog(owner);

    const friend = await openApp(sharingBrowser, { messages, label: 'friend' });
    await step(() => signIn(friend, 'Аня', code));
    await friend.getByRole('heading', { name: 'Кухня', level: 1 }).waitFor();
    expect(await friend.locator('.room-row').allTextContents()).toEqual([expect.stringContaining('Кухня')]);
    expect(await friend.getByTitle('Создать комнату').count()).toBe(0);

    await step(() => join(owner));
    await step(() => join(friend));
    await step(() => waitForPlayingCard(owner, 'Аня'));
    await step(() => waitForPlayingCard(friend, 'Саша'));
    expect(await owner.locator('.counter').textContent()).toContain('2');

    // The friend shares her screen: the owner sees it large, named after her, and her card stays.
    await friend.getByTitle('Показать экран').click();
    await step(() =>
      owner.waitForFunction(
        () => ((document.querySelector('.screen-card video') as HTMLVideoElement | null)?.videoWidth ?? 0) > 0,
      ),
    );
    expect(await owner.locator('.screen-card .label').textContent()).toMatch(/Аня\s*показывает экран/);
    const labels = await owner.locator('.participant-card .label').allTextContents();
    expect(labels.map((label) => label.trim())).toEqual(['Вы', 'Аня']);
    await friend.getByTitle('Остановить показ экрана').click();
    await step(() => owner.locator('.screen-card').waitFor({ state: 'detached' }));
    await step(() => waitForPlayingCard(owner, 'Аня'));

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

  it('a wrong invitation code shows inside the dialog, under the code field, not behind it', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.getByRole('button', { name: 'Войти по коду' }).click();
    await page.getByLabel('Код приглашения').fill('TAM-0000-0000-0000');
    await page.getByRole('dialog').getByRole('button', { name: 'Войти в комнату' }).click();
    const failure = page.getByRole('dialog').getByRole('alert');
    await step(() => failure.waitFor());
    expect((await failure.textContent())?.trim()).toMatch(/[А-Яа-яЁё]/);
    expect(await page.locator('.error-banner').count()).toBe(0);
    await closeDialog(page);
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
