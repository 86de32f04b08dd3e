// Two real programs on the local stack, used the way two friends use them: sign-in with
// invitation codes, a room, a call with video and sound both ways, the microphone switch, a
// camera switch in the device dialog, a shared screen carrying the computer's sound (from the
// program's own PulseAudio server) without the call's, the window closed and shown again
// from the tray, the conference server restarted mid-call, "Выйти" from the tray, the next
// start restoring the session, and a damaged saved session. Every step is typing, clicking
// what the window shows, the tray menu or the window manager's close request; the DevTools
// connection only reads what the window shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile, rm, stat, writeFile } from 'node:fs/promises';
import { join as joinPath } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { cardStream, fallsSilent, HEARD, hears, listen, mediaOffers, SILENT, watchOffers } from './hearing.mjs';
import { choose, click, firstSeen, playingCards, see, seeNoMore, seePlayingCard, type } from './person.mjs';
import { IN_ROOM, invite, join, quitFromTray, ROOMS, SIGN_IN, signIn, walk } from './steps.mjs';
import {
  makeHome,
  ownerCode,
  runsInGroup,
  sessionFile,
  sleep,
  SOUND_HELPER,
  startDisplay,
  startProgram,
  waitFor,
} from './programs.mjs';
import { startSoundServer, tone, writeTune } from './sound-server.mjs';

const run = promisify(execFile);
const stackScript = fileURLToPath(new URL('../../../scripts/stack', import.meta.url));
const ROOM = 'Кухня';
// The owner's fake capture devices: three cameras, so the device dialog has one to switch
// to (the second gives 16-bit depth frames, which no video encoder takes; the third is an
// ordinary one), and a microphone that plays a tune from `file`.
const ownerDevices = (file) => ({
  QTWEBENGINE_CHROMIUM_FLAGS: `--use-fake-device-for-media-stream=device-count=3 --use-file-for-fake-audio-capture=${file}`,
});
const OTHER_CAMERA = 'fake_device_2';
test('two friends with the real program', async (t) => {
  const displays = [await startDisplay(), await startDisplay()];
  const homes = { owner: await makeHome('owner'), friend: await makeHome('friend') };
  const sound = await startSoundServer();
  await writeTune(joinPath(homes.owner, 'tune.wav'));
  // The owner's computer plays through the sound server and shares its sound; the friend's
  // plays nowhere, so what the friend receives never comes back into the owner's capture.
  const setups = {
    owner: { env: { ...ownerDevices(joinPath(homes.owner, 'tune.wav')), ...sound.clientEnv }, helper: SOUND_HELPER },
    friend: { env: sound.noServerEnv },
  };
  const running = [];
  t.after(async () => {
    await ownerOffers?.stop().catch(() => {});
    for (const shell of running) await shell.close();
    await sound.stop();
    for (const display of displays) display.stop();
    for (const home of Object.values(homes)) await rm(home, { recursive: true, force: true });
  });
  const start = async (who, display) => {
    const shell = await startProgram({ display: display.display, home: homes[who], ...setups[who] });
    running.push(shell);
    return shell;
  };

  let owner;
  let friend;
  let code;
  // The fake cameras' names in the device dialog are device names.
  const step = walk(t, () => [owner, friend], [/^fake_device_\d+$/]);

  let ownerOffers; // what the owner's program offers on the conference socket, from its start
  await step('first start shows sign-in; the owner signs in, makes a room and an invitation', async () => {
    owner = await start('owner', displays[0]);
    ownerOffers = await watchOffers(owner.page);
    assert.equal(await firstSeen(owner.page, [SIGN_IN, ROOMS]), SIGN_IN);
    await signIn(owner.page, 'Саша', ownerCode());
    await see(owner.page, 'Саша');
    await click(owner.page, 'Создать комнату');
    await type(owner.page, 'Название', ROOM);
    await click(owner.page, 'Создать комнату', { scope: '[role="dialog"]' });
    await owner.page.waitForFunction((n) => document.querySelector('h1')?.textContent?.trim() === n, {}, ROOM);
    code = await invite(owner.page);
    assert.match(code, /\S{6,}/);
    await stat(sessionFile(homes.owner)); // the session is saved after the sign-in
  });

  await step('the friend signs in with the code, sees the room; both join and see each other', async () => {
    friend = await start('friend', displays[1]);
    await signIn(friend.page, 'Аня', code);
    await see(friend.page, ROOM);
    await join(owner.page);
    await join(friend.page);
    await seePlayingCard(owner.page, 'Аня');
    await seePlayingCard(friend.page, 'Саша');
    // Each hears the other's microphone (the owner's tune, the friend's fake beeps).
    await hears(owner.page, 'Аня');
    await hears(friend.page, 'Саша');
    // The microphone goes off: the friend hears nothing, the video goes on; then on again.
    await click(owner.page, 'Выключить микрофон');
    await see(owner.page, 'Выключен');
    await fallsSilent(friend.page, 'Саша', 'the switched-off microphone');
    const muted = await listen(friend.page, 'Саша', 2000); // … and stays so
    assert.ok(muted.peak < SILENT, `the microphone is off, yet the friend hears ${muted.peak}`);
    await click(owner.page, 'Включить микрофон');
    await seeNoMore(owner.page, 'Выключен');
    await seePlayingCard(friend.page, 'Саша');
    await hears(friend.page, 'Саша');
  });

  await step('the device dialog switches the camera mid-call: no new offer, the friend keeps seeing', async () => {
    const before = await cardStream(friend.page, 'Саша');
    const mark = ownerOffers.sent.length;
    await click(owner.page, 'Выбрать устройства');
    await choose(owner.page, 'Камера', OTHER_CAMERA);
    await click(owner.page, 'Готово', { scope: '[role="dialog"]' });
    await waitFor(
      () =>
        owner.page.evaluate(
          (label) =>
            document.querySelector('.participant-card.self video')?.srcObject?.getVideoTracks()[0]?.label === label,
          OTHER_CAMERA,
        ),
      { what: 'the other camera in the own view' },
    );
    await seePlayingCard(friend.page, 'Саша');
    await sleep(1000); // an offer would follow the switch at once
    assert.deepEqual(mediaOffers(ownerOffers.sent, mark), [], 'offers sent for the camera switch');
    const after = await cardStream(friend.page, 'Саша');
    assert.equal(after?.id, before.id, `the friend receives the same stream: ${JSON.stringify({ before, after })}`);
  });

  await step("a shared screen carries the computer's sound, without the call's sound", async () => {
    // The card's picture is told by its shape: the screen is 1280×800, the camera wider (the
    // sizes themselves shrink when the machine is busy).
    const shape = (shown) => (shown?.height ? shown.width / shown.height : 0);
    const camera = await cardStream(friend.page, 'Саша');
    const SCREEN = 1280 / 800;
    assert.ok(
      Math.abs(shape(camera) - SCREEN) > 0.1,
      `the camera is not of the screen's shape: ${JSON.stringify(camera)}`,
    );
    const mark = ownerOffers.sent.length;
    await click(owner.page, 'Показать экран');
    await see(owner.page, 'Остановить показ');
    // The friend sees the whole screen of the owner's display large, named after the owner,
    // whose own card keeps the camera.
    await waitFor(
      async () => Math.abs(shape(await cardStream(friend.page, 'Саша', { screen: true })) - SCREEN) < 0.02,
      {
        what: 'the shared screen shown large',
        timeout: 20000,
      },
    );
    await see(friend.page, 'Саша показывает экран');
    await seePlayingCard(friend.page, 'Саша');
    await hears(friend.page, 'Саша'); // the person sharing is still heard
    assert.ok(
      Math.abs(shape(await cardStream(friend.page, 'Саша')) - shape(camera)) < 0.02,
      'the camera stays on the card',
    );
    // The watch sees offers: the screen is a stream of its own.
    assert.ok(mediaOffers(ownerOffers.sent, mark).length >= 1, 'the screen was offered');
    assert.ok(await runsInGroup(owner, 'tamsell-audio-loopback'), 'the system sound helper runs');
    await seePlayingCard(friend.page, 'Саша');

    // Music from another program of the owner's computer reaches the friend on the screen.
    const music = sound.playTone(tone(1000, 60));
    try {
      const tries = [];
      const heard = await waitFor(
        async () => {
          const got = await listen(friend.page, 'Саша', 1500, { screen: true });
          tries.push(got && `${got.hz.toFixed(0)} Hz, peak ${got.peak.toFixed(3)}`);
          return got && Math.abs(got.hz - 1000) < 10 && got.peak > HEARD ? got : null;
        },
        { timeout: 30000 },
      ).catch(() => {
        throw new Error(`no 1000 Hz tone on the shared screen; heard: ${tries.join('; ')}`);
      });
      t.diagnostic(`tone on the screen: ${heard.hz.toFixed(0)} Hz at ${heard.db.toFixed(1)} dB, peak ${heard.peak}`);
    } finally {
      await music.stop();
    }

    // Without it, the computer still plays the call (the friend's beeps, from the owner's
    // program), and none of that goes back to the friend on the screen.
    await fallsSilent(friend.page, 'Саша', 'the shared screen after the tone', { screen: true });
    const owners = new Set(await owner.group());
    assert.ok(
      (await sound.sinkInputs()).some((pid) => owners.has(pid)),
      'the owner plays the call sound',
    );
    // The beeps come and go: listen until the computer has played some.
    let played = 0;
    for (let round = 0; round < 5 && played <= HEARD; round++) {
      const [computer, screen] = await Promise.all([
        sound.peak(2),
        listen(friend.page, 'Саша', 2000, { screen: true }),
      ]);
      t.diagnostic(`the call sound on the owner's computer: peak ${computer}; on the screen: ${screen.peak}`);
      assert.ok(screen.peak < SILENT, `the call sound reaches the screen (peak ${screen.peak})`);
      played = Math.max(played, computer);
    }
    assert.ok(played > HEARD, `the call sound plays on the owner's computer (peak ${played})`);

    await click(owner.page, 'Остановить показ экрана');
    await seeNoMore(friend.page, 'Саша показывает экран', { timeout: 20000 });
    await waitFor(async () => !(await runsInGroup(owner, 'tamsell-audio-loopback')), {
      what: 'the system sound helper to end',
    });
    await seePlayingCard(friend.page, 'Саша');
  });

  await step('closing the window hides it and the call goes on; the tray shows it again', async () => {
    await owner.closeWindow();
    await waitFor(async () => !(await owner.windowInfo()).mapped, { what: 'the window to be hidden' });
    await sleep(1500);
    assert.ok(owner.running(), 'the program runs on');
    await seePlayingCard(friend.page, 'Саша'); // the hidden program still sends
    await seePlayingCard(owner.page, 'Аня'); // … and receives
    await owner.tray.click('Показать Tamsell');
    await waitFor(async () => (await owner.windowInfo()).mapped, { what: 'the window to be shown' });
    await see(owner.page, IN_ROOM);
  });

  await step('the conference server restarts mid-call: both come back without a click', async () => {
    const lost = (page) =>
      page.waitForFunction(() => !document.body.innerText.includes('ВЫ В КОМНАТЕ'), {
        polling: 'mutation',
        timeout: 30000,
      });
    const noticed = Promise.all([lost(owner.page), lost(friend.page)]);
    await sleep(500); // both watchers are in place before the server goes
    await run(stackScript, ['restart', 'conference']);
    await noticed;
    for (const page of [owner.page, friend.page]) await see(page, IN_ROOM, { timeout: 40000 });
    await seePlayingCard(owner.page, 'Аня', { timeout: 40000 });
    await seePlayingCard(friend.page, 'Саша', { timeout: 40000 });
  });

  await step(
    '"Выйти" in the tray during a call: the other side sees the user leave; exit 0, nothing left',
    async () => {
      const { code: status, signal, left } = await quitFromTray(friend);
      assert.deepEqual({ status, signal, left }, { status: 0, signal: null, left: [] });
      await see(owner.page, 'Позовите друзей');
      assert.ok(!(await playingCards(owner.page)).includes('Аня'));
      await stat(sessionFile(homes.friend)); // quitting is not signing out
    },
  );

  await step('the next start restores the session without the sign-in screen', async () => {
    friend = await start('friend', displays[1]);
    assert.equal(await firstSeen(friend.page, [SIGN_IN, ROOMS], { timeout: 20000 }), ROOMS);
    await see(friend.page, 'Аня');
    await see(friend.page, ROOM);
    const { code: status, left } = await quitFromTray(friend);
    assert.deepEqual({ status, left }, { status: 0, left: [] });
  });

  await step('a damaged saved session leads to the sign-in screen; signing in works again', async () => {
    const file = sessionFile(homes.friend);
    const saved = await readFile(file);
    const damaged = Buffer.from(saved);
    for (let i = Math.max(0, damaged.length - 16); i < damaged.length; i++) damaged[i] ^= 0x5a;
    await writeFile(file, damaged);
    friend = await start('friend', displays[1]);
    assert.equal(await firstSeen(friend.page, [SIGN_IN, ROOMS], { timeout: 20000 }), SIGN_IN);
    const fresh = await invite(owner.page, 'Создать приглашение'); // the owner is still in the call
    await signIn(friend.page, 'Аня', fresh);
    await see(friend.page, ROOM);
    await join(friend.page);
    await seePlayingCard(owner.page, 'Аня');
    await seePlayingCard(friend.page, 'Саша');
    await seeNoMore(owner.page, 'Позовите друзей');
  });

  await step('both quit from the tray with status 0 and nothing left behind', async () => {
    for (const shell of [friend, owner]) {
      const { code: status, signal, left } = await quitFromTray(shell);
      assert.deepEqual({ status, signal, left }, { status: 0, signal: null, left: [] }, shell.output().slice(-2000));
    }
  });
});
