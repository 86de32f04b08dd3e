// Two real programs on the local stack: who is in a room's call shows in the other program
// before it joins, and a friend entering the call is announced by a system notification
// (read from the desktop notification service the test's tray host plays); its click brings
// the window back on that room. Both in the call, a chat line of one shows in the other as
// text. The owner leaving clears the sidebar again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import { click, see } from './person.mjs';
import { IN_ROOM, invite, join, makeRoom, signIn, walk } from './steps.mjs';
import { makeHome, ownerCode, startDisplay, startProgram, waitFor } from './programs.mjs';

const ROOM = 'Терраса';

/** The initials (and "+N") the sidebar shows beside the room `name`. */
const sidebarPeople = (page, name) =>
  page.evaluate((room) => {
    const row = [...document.querySelectorAll('.room-row')].find((r) => r.querySelector('.name')?.textContent === room);
    return row ? [...row.querySelectorAll('.person')].map((p) => p.textContent.trim()) : null;
  }, name);

test('presence in the sidebar and the arrival notification', async (t) => {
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
  // The chat line's markup and link are the person's words, in Latin script.
  const step = walk(t, () => [owner, friend], ['b', 'i', 'https', 'example.test']);

  await step('the owner makes a room and invites the friend', async () => {
    owner = await start('owner', displays[0]);
    await signIn(owner.page, 'Саша', ownerCode());
    await makeRoom(owner.page, ROOM);
    const code = await invite(owner.page);
    friend = await start('friend', displays[1]);
    await signIn(friend.page, 'Аня', code);
    await see(friend.page, ROOM);
    assert.deepEqual(await sidebarPeople(friend.page, ROOM), []);
  });

  await step(
    "the owner joins: the friend's sidebar shows the initial within two seconds, with a notification",
    async () => {
      await join(owner.page);
      const joined = Date.now();
      await waitFor(async () => (await sidebarPeople(friend.page, ROOM))?.length === 1, {
        what: "the owner's initial in the friend's sidebar",
        timeout: 5000,
      });
      const shownAfter = Date.now() - joined;
      assert.deepEqual(await sidebarPeople(friend.page, ROOM), ['С']);
      assert.ok(shownAfter <= 2000, `shown ${shownAfter} ms after the join`);
      await see(friend.page, 'Сейчас в звонке: Саша');
      await see(friend.page, 'идёт с');

      const [notification] = await waitFor(
        async () => {
          const list = await friend.tray.notifications();
          return list.length > 0 && list;
        },
        { what: 'the arrival notification', timeout: 5000 },
      );
      assert.equal(notification.summary, `Саша в комнате «${ROOM}»`);
      // The owner's own program tells nobody about its own join.
      assert.deepEqual(await owner.tray.notifications(), []);

      await friend.closeWindow();
      await waitFor(() => friend.page.evaluate(() => document.visibilityState === 'hidden'), { what: 'hidden' });
      await friend.tray.clickNotification(notification.id);
      await waitFor(() => friend.page.evaluate(() => document.visibilityState === 'visible'), {
        what: 'the window back after the click',
      });
      await see(friend.page, 'Сейчас в звонке: Саша');
    },
  );

  await step('in the call together: a chat line typed in one program shows in the other, as text', async () => {
    await join(friend.page);
    const line = '<b>жирный</b> & <i>курсив</i> https://example.test/';
    await click(owner.page, 'Чат');
    await owner.page.type('.chat-panel textarea', line);
    await click(owner.page, 'Отправить');
    await click(friend.page, 'Чат');
    const shown = await waitFor(
      () =>
        friend.page
          .evaluate(() =>
            [...document.querySelectorAll('.chat-panel .line')].map((li) => ({
              text: li.querySelector('.text')?.textContent?.trim(),
              markup: li.querySelectorAll('.text b, .text i, .text script').length,
              links: [...li.querySelectorAll('.text a')].map((a) => a.getAttribute('href')),
            })),
          )
          .then((lines) => lines.find((l) => l.text === line) ?? null),
      { what: "the owner's chat line in the friend's program", timeout: 10000 },
    );
    assert.deepEqual(shown, { text: line, markup: 0, links: ['https://example.test/'] });
    await click(friend.page, 'Выйти');
    await see(friend.page, 'Присоединиться');
  });

  await step("the owner leaves: the friend's sidebar is empty again", async () => {
    await click(owner.page, 'Выйти');
    await waitFor(() => owner.page.evaluate((t) => !document.body.innerText.includes(t), IN_ROOM), {
      what: 'the call left',
    });
    await waitFor(async () => (await sidebarPeople(friend.page, ROOM))?.length === 0, {
      what: 'the sidebar without the owner',
      timeout: 5000,
    });
    assert.equal((await friend.tray.notifications()).length, 1, 'a leave is not announced');
  });
});
