// Two real programs on the local stack, used the way two friends use them: sign-in with
// invitation codes, a room, a call with video both ways, the window closed and shown again
// from the tray, the conference server restarted mid-call, "Выйти" from the tray, the next
// start restoring the session, and a damaged saved session. Every step is typing, clicking
// what the window shows, the tray menu or the window manager's close request; the DevTools
// connection only reads what the window shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile, rm, stat, writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { click, firstSeen, playingCards, see, seeNoMore, seePlayingCard, type } from './person.mjs';
import { IN_ROOM, invite, join, quitFromTray, ROOMS, SIGN_IN, signIn } from './steps.mjs';
import { makeHome, ownerCode, sessionFile, sleep, startDisplay, startProgram, waitFor } from './programs.mjs';

const run = promisify(execFile);
const stackScript = fileURLToPath(new URL('../../../scripts/stack', import.meta.url));
const ROOM = 'Кухня';

test('two friends with the real program', async (t) => {
  const displays = [await startDisplay(), await startDisplay()];
  const homes = { owner: await makeHome('owner'), friend: await makeHome('friend') };
  const running = [];
  t.after(async () => {
    for (const shell of running) await shell.close();
    for (const display of displays) display.stop();
    for (const home of Object.values(homes)) await rm(home, { recursive: true, force: true });
  });
  const start = async (who, display) => {
    const shell = await startProgram({ display: display.display, home: homes[who] });
    running.push(shell);
    return shell;
  };

  let owner;
  let friend;
  let code;
  // Each step builds on the one before: after a failure the rest would only fail the same way.
  let broken = false;
  const step = (name, body) =>
    t.test(name, async (s) => {
      if (broken) return s.skip('an earlier step failed');
      try {
        await body();
      } catch (error) {
        broken = true;
        throw error;
      }
    });

  await step('first start shows sign-in; the owner signs in, makes a room and an invitation', async () => {
    owner = await start('owner', displays[0]);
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
    // The microphone goes off and on again; the call goes on meanwhile.
    await click(owner.page, 'Выключить микрофон');
    await see(owner.page, 'Выключен');
    await click(owner.page, 'Включить микрофон');
    await seeNoMore(owner.page, 'Выключен');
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
