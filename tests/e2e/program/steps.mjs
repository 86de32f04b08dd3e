// The steps a person takes in the real program, in the words the window shows; shared by the
// end-to-end suite and bench/program-bench.mjs.
import assert from 'node:assert/strict';
import { click, latinWords, screenText, see, type } from './person.mjs';
import { exitOf, ownerCode, processGroup, waitFor } from './programs.mjs';

export const IN_ROOM = 'ВЫ В КОМНАТЕ';
export const SIGN_IN = 'Войти в Tamsell';
export const ROOMS = 'ВАШИ КОМНАТЫ';

/** Makes a room named `name` from the rooms screen and waits until it is the one shown. */
export async function makeRoom(page, name) {
  await click(page, 'Создать комнату');
  await type(page, 'Название', name);
  await click(page, 'Создать комнату', { scope: '[role="dialog"]' });
  await page.waitForFunction((n) => document.querySelector('h1')?.textContent?.trim() === n, {}, name);
}

/**
 * The owner Саша (started by `start('owner')`) signs in, makes `room` and invites; the friend
 * Аня (`start('friend')`) signs in with the code and sees the room. Answers both programs.
 */
export async function ownerInvitesFriend(start, room) {
  const owner = await start('owner');
  await signIn(owner.page, 'Саша', ownerCode());
  await makeRoom(owner.page, room);
  const code = await invite(owner.page);
  const friend = await start('friend');
  await signIn(friend.page, 'Аня', code);
  await see(friend.page, room);
  return { owner, friend };
}

export async function signIn(page, name, code) {
  await see(page, SIGN_IN);
  await type(page, 'Ваше имя', name);
  await type(page, 'Код приглашения', code);
  await click(page, SIGN_IN);
  await see(page, ROOMS);
}

/**
 * Opens the invitation dialog (from the room panel, or in a call from the invite tile),
 * creates a code, reads it and closes the dialog.
 */
export async function invite(page, opener = 'Пригласить друга') {
  await click(page, opener);
  await click(page, 'Создать приглашение', { scope: '[role="dialog"]' });
  const code = await waitFor(
    () => page.evaluate(() => document.querySelector('[role="dialog"] .code')?.textContent?.trim()),
    { what: 'the invitation code', timeout: 15000 },
  ).catch(async (error) => {
    throw new Error(`${error.message}; the window shows:\n${await screenText(page)}`);
  });
  await click(page, 'Закрыть', { scope: '[role="dialog"]' });
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'), { timeout: 10000 });
  return code;
}

export async function join(page) {
  await click(page, 'Присоединиться');
  await see(page, IN_ROOM, { timeout: 30000 });
}

/** Quits through the tray's "Выйти"; answers the exit status and what the group left behind. */
export async function quitFromTray(shell) {
  const pgid = shell.app.pid;
  await shell.tray.click('Выйти');
  const ended = await exitOf(shell);
  // Chromium's helpers end with the program; give a dying one a moment before counting.
  const left = await waitFor(async () => ((await processGroup(pgid)).length === 0 ? [] : null), {
    timeout: 3000,
  }).catch(async () => processGroup(pgid));
  return { ...ended, left };
}

/**
 * The steps of one walk as subtests of `t`: each builds on the one before, so after a failure
 * the rest are skipped (they would only fail the same way). After each, every program of
 * `shells()` still running shows Russian text only, apart from the `allowed` words.
 */
export function walk(t, shells, allowed = []) {
  let broken = false;
  return (name, body) =>
    t.test(name, async (s) => {
      if (broken) return s.skip('an earlier step failed');
      try {
        await body();
        for (const shell of shells()) {
          if (!shell?.running() || shell.page.isClosed()) continue;
          assert.deepEqual(await latinWords(shell.page, allowed), [], 'text in Latin script');
        }
      } catch (error) {
        broken = true;
        throw error;
      }
    });
}
