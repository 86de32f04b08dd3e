// The built front end in Debian's Chromium on the local stack, with the fake host bridge put
// in before the page's own code: opening it at a window size, and the steps a person takes
// with mouse and keyboard (by visible text, labels and titles, as the real program is driven).
// Used by the browser suite (tests/ci/87-ui-e2e.sh) and scripts/screens; run under
// `scripts/stack exec`. Types: app.d.mts.
import { join as joinPath } from 'node:path';
import { launchChromium, setting } from '../harness/browser.mjs';

/** Where build_ui_pages put the front end, under the stack's test pages. */
export const APP_DIR = process.env.TAMSELL_UI_PAGES ?? 'ui-e2e';

export function launchAppBrowser() {
  return launchChromium();
}

export async function openApp(browser, { width = 1280, height = 800, messages = [], label = '', init = '' } = {}) {
  const origin = setting('TAMSELL_STACK_TEST_ORIGIN');
  const context = await browser.newContext({ viewport: { width, height } });
  await context.grantPermissions(['camera', 'microphone', 'clipboard-read', 'clipboard-write'], { origin });
  await context.addInitScript({ path: joinPath(setting('TAMSELL_STACK_TEST_PAGES_DIR'), APP_DIR, 'fake-host.js') });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const from = label ? `${label} ` : '';
  page.on('console', (m) => messages.push(`${from}${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => messages.push(`${from}page error: ${e.message}`));
  await page.goto(`${origin}/${APP_DIR}/index.html`);
  return page;
}

/** Types the name and the code into the sign-in form and submits it; waits for the shell. */
export async function signIn(page, name, code) {
  await page.getByLabel('Ваше имя').fill(name);
  await page.getByLabel('Код приглашения').fill(code);
  await page.getByRole('button', { name: 'Войти в Tamsell' }).click();
  await page.getByText('ВАШИ КОМНАТЫ').waitFor();
}

export async function createRoom(page, name) {
  await page.getByTitle('Создать комнату').click();
  await page.getByLabel('Название').fill(name);
  await page.getByRole('dialog').getByRole('button', { name: 'Создать комнату' }).click();
  await page.getByRole('heading', { name, level: 1 }).waitFor();
}

/** Opens the invitation dialog, creates a code and answers it; the dialog stays open. */
export async function createInvitation(page) {
  await page.getByRole('button', { name: 'Пригласить друга' }).click();
  await page.getByRole('button', { name: 'Создать приглашение' }).click();
  const code = page.locator('.code');
  await code.waitFor();
  return (await code.textContent())?.trim() ?? '';
}

export async function closeDialog(page) {
  await page.getByRole('dialog').getByTitle('Закрыть').click();
  await page.getByRole('dialog').waitFor({ state: 'detached' });
}

export async function join(page) {
  await page.getByRole('button', { name: 'Присоединиться' }).click();
  await page.getByText('ВЫ В КОМНАТЕ', { exact: true }).waitFor({ timeout: 30_000 });
}

/** Waits until `page` shows a card of `name` whose video plays (frames decoded). */
export async function waitForPlayingCard(page, name, timeout = 30_000) {
  await page.waitForFunction(
    (who) =>
      [...document.querySelectorAll('.participant-card')].some((card) => {
        const label = card.querySelector('.label')?.textContent?.trim();
        const video = card.querySelector('video');
        return label === who && video !== null && video.readyState >= 2 && !video.paused && video.videoWidth > 0;
      }),
    name,
    { timeout },
  );
}

export { launchChromium, setting };
