// The global shortcuts of the real program: the owner picks a mute key and a push-to-talk key
// in the device dialog by pressing them, then, in a call, presses them through the X server
// while another program (a stand-in for a game) has the focus. The owner's microphone follows
// (the button shows it) and the friend hears silence or the owner as it should; the focused
// program still gets every key.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { rm } from 'node:fs/promises';
import { join as joinPath } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { fallsSilent, hears } from './hearing.mjs';
import { click, see } from './person.mjs';
import { join, ownerInvitesFriend, quitFromTray, walk } from './steps.mjs';
import { makeHome, startDisplay, startProgram } from './programs.mjs';
import { writeTune } from './sound-server.mjs';

const run = promisify(execFile);
const OTHER_PROGRAM = fileURLToPath(new URL('./other_program.py', import.meta.url));
const ROOM = 'Клуб';
const MUTE_KEY = 'F8';
const TALK_KEY = 'F7';

/** Keys typed through the X server of `display` (XTest), to whichever window has the focus. */
const xdotool = (display, ...args) => run('xdotool', args, { env: { ...process.env, DISPLAY: display } });

/** Waits until the owner's microphone button offers `title` ("Включить микрофон": it is off). */
const micButtonSays = (page, title) =>
  page.waitForSelector(`.control-tile[title="${title}"]`, { timeout: 20000 }).catch((error) => {
    throw new Error(`the microphone button never offered "${title}": ${error.message}`);
  });
const MUTED = 'Включить микрофон';
const OPEN = 'Выключить микрофон';

/** Another program on `display` that takes the focus; `end()` answers the key presses it got. */
async function startOtherProgram(display) {
  const child = spawn('/usr/bin/python3', [OTHER_PROGRAM], {
    env: { ...process.env, DISPLAY: display },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const [ready] = await Promise.race([
    once(lines, 'line'),
    once(child, 'exit').then(([code]) => {
      throw new Error(`the other program ended at start (${code})`);
    }),
  ]);
  assert.equal(ready, 'ready');
  return {
    end: async () => {
      const counted = once(lines, 'line');
      child.stdin.end();
      return Number((await counted)[0]);
    },
    kill: () => child.kill('SIGKILL'),
  };
}

test('global shortcuts mute the microphone from another program', async (t) => {
  const displays = [await startDisplay(), await startDisplay()];
  const homes = { owner: await makeHome('owner'), friend: await makeHome('friend') };
  await writeTune(joinPath(homes.owner, 'tune.wav'));
  const fakeMicrophone = (who) => ({
    QTWEBENGINE_CHROMIUM_FLAGS: `--use-fake-device-for-media-stream --use-file-for-fake-audio-capture=${joinPath(homes[who], 'tune.wav')}`,
  });
  const running = [];
  let other = null;
  t.after(async () => {
    other?.kill();
    for (const shell of running) await shell.close();
    for (const display of displays) display.stop();
    for (const home of Object.values(homes)) await rm(home, { recursive: true, force: true });
  });
  const start = async (who) => {
    const display = displays[who === 'owner' ? 0 : 1];
    const shell = await startProgram({ display: display.display, home: homes[who], env: fakeMicrophone('owner') });
    running.push(shell);
    return shell;
  };

  let owner;
  let friend;
  const ownerDisplay = displays[0].display;
  const step = walk(t, () => [owner, friend]);

  await step('the owner makes a room and invites the friend', async () => {
    ({ owner, friend } = await ownerInvitesFriend(start, ROOM));
  });

  await step('the owner picks both keys in the device dialog by pressing them', async () => {
    await click(owner.page, 'Настройки устройств');
    await click(owner.page, 'Микрофон вкл./выкл.: не задана', { scope: '[role="dialog"]' });
    await see(owner.page, 'Нажмите клавишу…');
    await xdotool(ownerDisplay, 'key', MUTE_KEY);
    await click(owner.page, 'Говорить по нажатию: не задана', { scope: '[role="dialog"]' });
    await xdotool(ownerDisplay, 'key', TALK_KEY);
    // Both shown as chosen: the host took them (a refusal would show under the field).
    await owner.page.waitForSelector(`[aria-label="Микрофон вкл./выкл.: ${MUTE_KEY}"]`);
    await owner.page.waitForSelector(`[aria-label="Говорить по нажатию: ${TALK_KEY}"]`);
    const note = await owner.page.evaluate(() => document.querySelector('.shortcut-note')?.textContent ?? '');
    assert.equal(note, '', 'this X session gives global keys');
    await click(owner.page, 'Готово');
  });

  await step('in a call, the mute key pressed in another program mutes the owner for the friend', async () => {
    await join(owner.page);
    await join(friend.page);
    await hears(friend.page, 'Саша', { timeout: 30000 });
    other = await startOtherProgram(ownerDisplay);
    await xdotool(ownerDisplay, 'key', MUTE_KEY);
    await micButtonSays(owner.page, MUTED);
    await fallsSilent(friend.page, 'Саша', 'the microphone muted by its key');
    await xdotool(ownerDisplay, 'key', MUTE_KEY);
    await micButtonSays(owner.page, OPEN);
    await hears(friend.page, 'Саша');
    await xdotool(ownerDisplay, 'key', MUTE_KEY);
    await micButtonSays(owner.page, MUTED);
    await fallsSilent(friend.page, 'Саша', 'the microphone muted again');
  });

  await step('push-to-talk: heard while the key is held, silent once it is let go', async () => {
    await xdotool(ownerDisplay, 'keydown', TALK_KEY);
    await micButtonSays(owner.page, OPEN);
    await hears(friend.page, 'Саша');
    await xdotool(ownerDisplay, 'keyup', TALK_KEY);
    await micButtonSays(owner.page, MUTED);
    await fallsSilent(friend.page, 'Саша', 'the push-to-talk key let go');
    const presses = await other.end();
    other = null;
    // Three mute presses and the push-to-talk press, all of them the focused program's too;
    // the X server repeats the held key to it as well, which the shortcut ignored.
    assert.ok(presses >= 4, `the focused program got every key (${presses} presses)`);
  });

  await step('both quit from the tray with status 0 and nothing left behind', async () => {
    for (const shell of [friend, owner]) {
      const { code: status, signal, left } = await quitFromTray(shell);
      assert.deepEqual({ status, signal, left }, { status: 0, signal: null, left: [] }, shell.output().slice(-2000));
    }
  });
});
