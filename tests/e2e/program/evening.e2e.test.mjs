// Two real programs on the local stack, the evening of a friend whose computer has no camera:
// the owner, with no rooms yet, is offered to make the first one; the friend joins without a
// camera, is told so and is heard; the owner's camera and microphone switched off show on the
// friend's screen as the initial and a crossed microphone; then the owner shuts the friend out
// of the room, and the friend's call ends with the reason at the next renewal of its
// credentials. After every step both windows show Russian text only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { rm } from 'node:fs/promises';
import { join as joinPath } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { hears as hearsSoon } from './hearing.mjs';
import { click, see, seeNoMore, seePlayingCard } from './person.mjs';
import { IN_ROOM, join, ownerInvitesFriend, quitFromTray, ROOMS, walk } from './steps.mjs';
import { makeHome, startDisplay, startProgram, waitFor } from './programs.mjs';
import { writeTune } from './sound-server.mjs';

const run = promisify(execFile);
const stackScript = fileURLToPath(new URL('../../../scripts/stack', import.meta.url));
const ROOM = 'Веранда';
// Credentials that live 90 s are renewed after a minute: the shortest renewal the program makes.
const TURN_TTL = 90;

/** What the card of `name` shows: its picture (a playing, visible video) and a crossed microphone. */
const cardLooks = (page, name) =>
  page.evaluate((who) => {
    const card = [...document.querySelectorAll('.participant-card')].find(
      (c) => c.querySelector('.label')?.textContent?.trim() === who,
    );
    if (!card) return null;
    const video = card.querySelector('video');
    const pictured =
      video !== null && getComputedStyle(video).display !== 'none' && !video.classList.contains('hidden');
    const avatar = card.querySelector('.avatar');
    return {
      picture: pictured && video.videoWidth > 0,
      initial: avatar !== null && avatar.getBoundingClientRect().width > 0 && !pictured,
      micOff: card.querySelector('[aria-label="Микрофон выключен"]') !== null,
    };
  }, name);

async function looksSo(page, name, wanted, what) {
  let last = null;
  await waitFor(
    async () => {
      last = await cardLooks(page, name);
      return last && Object.entries(wanted).every(([key, value]) => last[key] === value);
    },
    { timeout: 20000 },
  ).catch(() => {
    throw new Error(`${what}: the card of ${name} shows ${JSON.stringify(last)}`);
  });
}

const hears = (page, name) => hearsSoon(page, name, { timeout: 20000 });

test('a friend without a camera, an owner who switches off and shuts out', async (t) => {
  const displays = [await startDisplay(), await startDisplay()];
  const homes = { owner: await makeHome('owner'), friend: await makeHome('friend') };
  await writeTune(joinPath(homes.owner, 'tune.wav'));
  const setups = {
    owner: {
      QTWEBENGINE_CHROMIUM_FLAGS: `--use-fake-device-for-media-stream --use-file-for-fake-audio-capture=${joinPath(homes.owner, 'tune.wav')}`,
    },
    // No camera at all; the fake microphone stays.
    friend: { QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream=device-count=0' },
  };
  const running = [];
  await run(stackScript, ['restart', 'service'], { env: { ...process.env, TAMSELL_STACK_TURN_TTL: String(TURN_TTL) } });
  t.after(async () => {
    for (const shell of running) await shell.close();
    for (const display of displays) display.stop();
    for (const home of Object.values(homes)) await rm(home, { recursive: true, force: true });
    await run(stackScript, ['restart', 'service']);
  });
  const start = async (who) => {
    const display = displays[who === 'owner' ? 0 : 1];
    const shell = await startProgram({ display: display.display, home: homes[who], env: setups[who] });
    running.push(shell);
    return shell;
  };

  let owner;
  let friend;
  const step = walk(t, () => [owner, friend]);

  await step('the owner, with no rooms yet, makes the first one where the list is; the friend signs in', async () => {
    ({ owner, friend } = await ownerInvitesFriend(start, ROOM));
  });

  await step('the friend without a camera joins, is told so, and both hear each other', async () => {
    await join(owner.page);
    await click(friend.page, 'Присоединиться');
    await see(friend.page, 'Камера не найдена');
    await see(friend.page, IN_ROOM, { timeout: 30000 });
    await seePlayingCard(friend.page, 'Саша');
    await looksSo(owner.page, 'Аня', { picture: false, initial: true, micOff: false }, 'a friend without a camera');
    await hears(owner.page, 'Аня');
    await hears(friend.page, 'Саша');
  });

  await step('camera off shows the initial, microphone off the crossed microphone; both come back', async () => {
    await click(owner.page, 'Выключить камеру');
    await looksSo(friend.page, 'Саша', { picture: false, initial: true }, 'the camera switched off');
    await click(owner.page, 'Выключить микрофон');
    await looksSo(friend.page, 'Саша', { micOff: true }, 'the microphone switched off');
    await click(owner.page, 'Включить камеру');
    await click(owner.page, 'Включить микрофон');
    await seePlayingCard(friend.page, 'Саша');
    await looksSo(friend.page, 'Саша', { picture: true, micOff: false }, 'camera and microphone on again');
    await hears(friend.page, 'Саша');
  });

  await step('the owner shuts the friend out: the friend loses the call with the reason', async () => {
    await click(owner.page, 'Выйти');
    await seeNoMore(owner.page, IN_ROOM);
    await click(owner.page, 'Пригласить друга');
    await see(owner.page, 'Аня');
    await click(owner.page, 'Отозвать доступ', { scope: '[role="dialog"]' });
    await click(owner.page, 'Закрыть', { scope: '[role="dialog"]' });
    // The friend, alone in the call, is shut out at the next renewal (a minute after the join).
    await see(friend.page, 'Доступ к комнате закрыт', { timeout: 100000 });
    await seeNoMore(friend.page, IN_ROOM);
    await see(friend.page, ROOMS);
  });

  await step('both quit from the tray with status 0 and nothing left behind', async () => {
    for (const shell of [friend, owner]) {
      const { code: status, signal, left } = await quitFromTray(shell);
      assert.deepEqual({ status, signal, left }, { status: 0, signal: null, left: [] }, shell.output().slice(-2000));
    }
  });
});
