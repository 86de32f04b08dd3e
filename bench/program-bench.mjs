// What a person feels of the real program (build/host/tamsell) on the local stack; run through
// bench/program-bench.sh, inside the stack's namespace. Figures are printed, never asserted.
//   startup [runs]   cold start → sign-in screen shown; cold start with a saved session →
//                    the shell with its rooms (silent restore)
//   join [runs]      "Присоединиться" → "ВЫ В КОМНАТЕ" → first frame of the other's video
//   call [seconds]   PSS and CPU (% of one core) of one program's process tree in a 2-party call
import { readFileSync, readdirSync } from 'node:fs';
import { rm } from 'node:fs/promises';
import { click, firstSeen, see, type } from '../tests/e2e/program/person.mjs';
import { makeHome, ownerCode, sleep, startDisplay, startProgram } from '../tests/e2e/program/programs.mjs';
import { IN_ROOM, invite, join, quitFromTray, ROOMS, SIGN_IN, signIn } from '../tests/e2e/program/steps.mjs';

const [mode = 'startup', arg] = process.argv.slice(2);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const cleanups = [];
const later = (fn) => cleanups.push(fn);

async function program(display, home) {
  const shell = await startProgram({ display: display.display, home });
  later(() => shell.close());
  return shell;
}

/** Milliseconds from the spawn until `text` was first painted, read from the page's own clock. */
async function shownAfterSpawn(shell, text) {
  await see(shell.page, text, { timeout: 30000 });
  // The page's last largest-contentful-paint entry is the screen that replaced the loading
  // one; the observation time is the upper bound when no such entry exists.
  const seenAt = Date.now();
  const painted = await shell.page.evaluate(
    () =>
      new Promise((resolve) => {
        new PerformanceObserver((list) => {
          const last = list.getEntries().pop();
          resolve(last ? performance.timeOrigin + last.startTime : null);
        }).observe({ type: 'largest-contentful-paint', buffered: true });
        setTimeout(() => resolve(null), 500);
      }),
  );
  return { painted: painted === null ? null : Math.round(painted - shell.spawnedAt), seen: seenAt - shell.spawnedAt };
}

async function signedInHome(display) {
  const home = await makeHome('bench');
  later(() => rm(home, { recursive: true, force: true }));
  const shell = await program(display, home);
  await signIn(shell.page, 'Саша', ownerCode());
  return { home, shell };
}

async function startup(runs) {
  const display = await startDisplay();
  later(() => display.stop());
  const cold = [];
  for (let i = 0; i < runs; i++) {
    const home = await makeHome('cold');
    const shell = await program(display, home);
    cold.push(await shownAfterSpawn(shell, SIGN_IN));
    await shell.close();
    await rm(home, { recursive: true, force: true });
  }
  const { home, shell } = await signedInHome(display);
  await quitFromTray(shell);
  const restored = [];
  for (let i = 0; i < runs; i++) {
    const again = await program(display, home);
    if ((await firstSeen(again.page, [SIGN_IN, ROOMS], { timeout: 30000 })) !== ROOMS) throw new Error('not restored');
    restored.push(await shownAfterSpawn(again, ROOMS));
    await quitFromTray(again);
  }
  const report = (label, xs) =>
    console.log(
      `${label}: painted median ${median(xs.map((x) => x.painted ?? x.seen))} ms, seen median ${median(xs.map((x) => x.seen))} ms (runs ${xs.length})`,
    );
  report('cold start → sign-in screen', cold);
  report('cold start → shell after silent restore', restored);
}

/** Two programs signed in to one room; answers them. */
async function twoInRoom() {
  const displays = [await startDisplay(), await startDisplay()];
  for (const d of displays) later(() => d.stop());
  const { shell: owner } = await signedInHome(displays[0]);
  await click(owner.page, 'Создать комнату');
  await type(owner.page, 'Название', 'Замеры');
  await click(owner.page, 'Создать комнату', { scope: '[role="dialog"]' });
  await see(owner.page, 'Пригласить друга');
  const code = await invite(owner.page);
  const friendHome = await makeHome('friend');
  later(() => rm(friendHome, { recursive: true, force: true }));
  const friend = await program(displays[1], friendHome);
  await signIn(friend.page, 'Аня', code);
  await join(owner.page);
  return { owner, friend };
}

// videoWidth is set by the first decoded frame; polling every animation frame catches it.
const firstRemoteFrame = (page, who) =>
  page.waitForFunction(
    (name) =>
      [...document.querySelectorAll('.participant-card')].some((card) => {
        const video = card.querySelector('video');
        return card.querySelector('.label')?.textContent?.trim() === name && video?.videoWidth > 0;
      }),
    { polling: 'raf', timeout: 30000 },
    who,
  );

async function joins(runs) {
  const { friend } = await twoInRoom();
  const inRoom = [];
  const frame = [];
  for (let i = 0; i < runs; i++) {
    const joined = friend.page.waitForFunction(
      (t) => document.body.innerText.includes(t),
      { polling: 'mutation', timeout: 30000 },
      IN_ROOM,
    );
    const first = firstRemoteFrame(friend.page, 'Саша');
    const start = Date.now();
    await click(friend.page, 'Присоединиться');
    await joined;
    inRoom.push(Date.now() - start);
    await first;
    frame.push(Date.now() - start);
    await click(friend.page, 'Выйти');
    await see(friend.page, 'Присоединиться');
    await sleep(500);
  }
  console.log(`join → "${IN_ROOM}": median ${median(inRoom)} ms (${inRoom.join(', ')})`);
  console.log(`join → first remote video frame: median ${median(frame)} ms (${frame.join(', ')})`);
}

// The program's process group (it runs in its own): CPU ticks and PSS in kB.
function tree(group) {
  let ticks = 0;
  let pss = 0;
  let count = 0;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[2]) !== group) continue;
      ticks += Number(fields[11]) + Number(fields[12]);
      pss += Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${entry}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
      count++;
    } catch {
      /* ended meanwhile */
    }
  }
  return { ticks, pss, count };
}

async function call(seconds) {
  const { owner, friend } = await twoInRoom();
  await join(friend.page);
  await sleep(5000); // past the start-up of both streams
  const hz = 100; // USER_HZ on Linux
  const samples = [];
  const before = tree(owner.app.pid);
  const start = Date.now();
  for (let t = 0; t < seconds; t++) {
    await sleep(1000);
    samples.push(tree(owner.app.pid).pss);
  }
  const after = tree(owner.app.pid);
  const cpu = ((after.ticks - before.ticks) / hz / ((Date.now() - start) / 1000)) * 100;
  console.log(
    `2-party call, one program (${after.count} processes): PSS median ${Math.round(median(samples) / 1024)} MiB, ` +
      `max ${Math.round(Math.max(...samples) / 1024)} MiB; CPU ${cpu.toFixed(1)} % of one core over ${seconds} s`,
  );
}

try {
  if (mode === 'startup') await startup(Number(arg ?? 5));
  else if (mode === 'join') await joins(Number(arg ?? 5));
  else if (mode === 'call') await call(Number(arg ?? 20));
  else throw new Error(`unknown mode ${mode}`);
} finally {
  for (const fn of cleanups.reverse()) await fn();
}
