// Drives the built front end through every screen and writes one PNG of each into the folder
// given: sign-in, the shell with and without rooms, each dialog (one with a failure shown
// inside it), a notice, the compact and short layouts, and a call with two participants (one
// sharing the screen, then with camera and microphone off). Run by scripts/screens under
// `scripts/stack exec`.
//   node tests/e2e/ui/screens.mjs OUT_DIR OWNER_CODE
import { mkdirSync } from 'node:fs';
import { join as joinPath } from 'node:path';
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

const [outDir, ownerCode] = process.argv.slice(2);
if (!outDir || !ownerCode) throw new Error('usage: screens.mjs OUT_DIR OWNER_CODE');
// The main window's own size, and one both compact (≤ 1050 wide) and short (≤ 760 high).
const WIDE = { width: 1280, height: 820 };
const COMPACT = { width: 1050, height: 700 };
mkdirSync(outDir, { recursive: true });

const messages = [];
let shot = 0;
async function snap(page, name) {
  shot += 1;
  const file = joinPath(outDir, `${String(shot).padStart(2, '0')}-${name}.png`);
  await page.waitForTimeout(250); // fonts and the last transition settle
  await page.screenshot({ path: file });
  console.log(file);
}

// The host answers the saved sign-in late, so the loading screen stays up to be pictured.
const SLOW_RESTORE = `{
  const host = window.tamsellHost;
  const invoke = host.invoke.bind(host);
  host.invoke = (name, args) =>
    name === 'load_saved_session' ? new Promise((r) => setTimeout(() => r(invoke(name, args)), 60000)) : invoke(name, args);
}`;

const browser = await launchAppBrowser();
let friendBrowser = null;
try {
  const loading = await openApp(browser, { ...WIDE, messages, label: 'loading', init: SLOW_RESTORE });
  await loading.getByText('Открываем Tamsell…').waitFor();
  await snap(loading, 'loading');
  await loading.context().close();

  const owner = await openApp(browser, { ...WIDE, messages, label: 'owner' });
  await owner.getByLabel('Ваше имя').waitFor();
  await snap(owner, 'sign-in');
  await owner.getByLabel('Ваше имя').fill('Саша');
  await owner.getByLabel('Код приглашения').fill('TAM-0000-0000-0000');
  await owner.getByRole('button', { name: 'Войти в Tamsell' }).click();
  await owner.locator('.error-line').waitFor();
  await snap(owner, 'sign-in-error');
  await owner.getByLabel('Код приглашения').fill(ownerCode);
  await owner.getByRole('button', { name: 'Войти в Tamsell' }).click();
  await owner.getByText('ВАШИ КОМНАТЫ').waitFor();
  // Once the (empty) room list has loaded, the owner is offered to make the first room.
  await owner.locator('.room-panel').getByRole('button', { name: 'Создать комнату' }).waitFor();
  await snap(owner, 'shell-no-rooms');
  await owner.setViewportSize(COMPACT);
  await snap(owner, 'shell-no-rooms-compact-short');
  await owner.setViewportSize(WIDE);

  await owner.getByTitle('Создать комнату').click();
  await owner.getByLabel('Название').fill('Вечерние разговоры');
  await snap(owner, 'dialog-new-room');
  await owner.getByRole('dialog').getByRole('button', { name: 'Создать комнату' }).click();
  await owner.getByRole('heading', { name: 'Вечерние разговоры', level: 1 }).waitFor();
  for (const name of ['Кухня', 'Дача', 'Игры']) await createRoom(owner, name);
  await owner.getByRole('button', { name: /Вечерние разговоры/ }).click();
  await snap(owner, 'shell-rooms');
  await owner.getByRole('button', { name: 'Помощь' }).click();
  await snap(owner, 'shell-help-banner');
  await owner.getByRole('alert').getByTitle('Закрыть').click();

  const code = await createInvitation(owner);
  await snap(owner, 'dialog-invitation');
  await owner.getByTitle('Скопировать').click();
  await owner.locator('.notice').waitFor();
  await snap(owner, 'notice-copied');
  // The notice goes by itself after a few seconds; the later pictures are taken without it.
  await owner
    .locator('.notice')
    .waitFor({ state: 'detached', timeout: 10_000 })
    .catch(() => {});
  await closeDialog(owner);
  await owner.getByRole('button', { name: 'Войти по коду' }).click();
  await owner.getByLabel('Код приглашения').fill('TAM-XXXX');
  await snap(owner, 'dialog-join-by-code');
  await owner.getByRole('dialog').getByRole('button', { name: 'Войти в комнату' }).click();
  await owner.getByRole('dialog').locator('.field-error').waitFor();
  await snap(owner, 'dialog-join-by-code-error');
  await owner.setViewportSize(COMPACT);
  await snap(owner, 'dialog-join-by-code-error-compact-short');
  await owner.setViewportSize(WIDE);
  await closeDialog(owner);
  await owner.getByTitle('Настройки устройств').click();
  await owner.getByRole('combobox', { name: /^Микрофон/ }).waitFor();
  await snap(owner, 'dialog-devices');
  await closeDialog(owner);

  await owner.setViewportSize(COMPACT);
  await snap(owner, 'shell-compact-short');
  await owner.setViewportSize(WIDE);

  await join(owner);
  await owner.getByText('Позовите друзей').waitFor();
  await snap(owner, 'call-alone');

  // Headless Chromium answers a screen share only through its fake media UI, so the friend,
  // who shares, has a browser of their own with it.
  friendBrowser = await launchChromium({ args: ['--use-fake-ui-for-media-stream'] });
  const friend = await openApp(friendBrowser, { ...WIDE, messages, label: 'friend' });
  await signIn(friend, 'Аня', code);
  // The owner is in the call already: the friend's sidebar shows the initial, the panel the name.
  await friend.getByText('Сейчас в звонке: Саша').waitFor();
  await snap(friend, 'friend-shell-presence');
  await join(friend);
  await waitForPlayingCard(owner, 'Аня');
  await waitForPlayingCard(friend, 'Саша');
  await snap(owner, 'call-two-owner');
  // The open chat panel with a line whose markup shows as text.
  await owner.getByTitle('Открыть чат').click();
  await owner.getByPlaceholder('Написать сообщение…').fill('Привет! <b>не жирный</b>');
  await owner.getByPlaceholder('Написать сообщение…').press('Enter');
  await owner.getByText('<b>не жирный</b>', { exact: false }).waitFor({ timeout: 10_000 });
  await snap(owner, 'call-chat');
  await owner.getByTitle('Скрыть чат').click();
  // The friend's volume slider opened and set to 0 % (the card shows the muted symbol), the
  // link badges, and the speaking ring once the fake microphone's beep is heard.
  const friendCard = owner.locator('.participant-card').nth(1);
  await friendCard.hover();
  await friendCard.getByTitle(/^Громкость/).click();
  await owner.getByLabel('Громкость: Аня').fill('0');
  await owner
    .locator('.participant-card.speaking')
    .first()
    .waitFor({ timeout: 5000 })
    .catch(() => {});
  await snap(owner, 'call-volume-speaking');
  await owner.getByTitle('Вернуть 100 %').click();
  await owner.mouse.move(5, 5);
  await owner.getByTitle('Выключить микрофон').click();
  await owner.getByTitle('Выключить камеру').click();
  await snap(owner, 'call-mic-camera-off');
  await snap(friend, 'call-two-friend');
  await owner.getByTitle('Включить микрофон').click();
  await owner.getByTitle('Включить камеру').click();

  // The friend shares the screen: the owner sees it large, named after her, her card beside.
  await friend.getByTitle('Показать экран').click();
  await owner.locator('.screen-card video').waitFor();
  await owner.waitForFunction(() => (document.querySelector('.screen-card video')?.videoWidth ?? 0) > 0);
  await snap(owner, 'call-screen-share');
  await owner.setViewportSize(COMPACT);
  await snap(owner, 'call-screen-share-compact-short');
  await owner.setViewportSize(WIDE);
  await friend.getByTitle('Остановить показ экрана').click();
  await owner.locator('.screen-card').waitFor({ state: 'detached' });

  // The friend switches camera and microphone off: the owner sees her initial and the crossed
  // microphone.
  await friend.getByTitle('Выключить камеру').click();
  await friend.getByTitle('Выключить микрофон').click();
  await owner
    .locator('.participant-card [aria-label="Микрофон выключен"]')
    .waitFor({ timeout: 10_000 })
    .catch(() => {});
  await snap(owner, 'call-friend-camera-mic-off');
  await owner.setViewportSize(COMPACT);
  await snap(owner, 'call-compact-short');
  await owner.getByRole('button', { name: 'Выйти', exact: true }).click();
  await owner.getByRole('button', { name: 'Присоединиться' }).waitFor();
  await friend.getByRole('button', { name: 'Выйти', exact: true }).click();
} catch (failure) {
  console.error(messages.join('\n'));
  throw failure;
} finally {
  await friendBrowser?.close();
  await browser.close();
}
