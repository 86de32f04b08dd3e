// What a person feels of the real program (build/host/tamsell) on the local stack; run through
// bench/program-bench.sh, inside the stack's namespace. Figures are printed, never asserted.
//   startup [runs]   cold start → sign-in screen shown; cold start with a saved session →
//                    the shell with its rooms (silent restore)
//   join [runs]      "Присоединиться" → "ВЫ В КОМНАТЕ" → first frame of the other's video
//   call [seconds] [parties: 2 or 4]
//                    PSS and CPU (% of one core) of one program's process tree in a 2-party call
//                    with the same front end in Debian's Chromium (`--app`), then in a 4-party
//                    call (two more programs), side by side with that app window
//   idle [cycles]    the program's PSS out of a call, before and after `cycles` joins and leaves
// TAMSELL_BENCH_FLAGS, TAMSELL_BENCH_ENV: extra Chromium flags and environment for the programs.
import { rm } from 'node:fs/promises';
import { click, firstSeen, see, seePlayingCard, type } from '../tests/e2e/program/person.mjs';
import { makeHome, ownerCode, sleep, startDisplay, startProgram } from '../tests/e2e/program/programs.mjs';
import { IN_ROOM, invite, join, quitFromTray, ROOMS, SIGN_IN, signIn } from '../tests/e2e/program/steps.mjs';
import { startChromiumApp } from './lib/chromium-app.mjs';
import { byKind, jsHeap, loadAverage, measure, median, mib } from './lib/measure.mjs';
import { programEnv, settingsNote } from './lib/program-settings.mjs';
import { ownPages, sample } from './lib/process-tree.mjs';

const [mode = 'startup', arg] = process.argv.slice(2);
const cleanups = [];
const later = (fn) => cleanups.push(fn);

function noteSettings() {
  if (settingsNote()) console.log(settingsNote());
}

async function program(display, home) {
  const shell = await startProgram({ display: display.display, home, env: programEnv() });
  later(() => shell.close());
  return shell;
}

/**
 * Milliseconds from the spawn until `text` was first painted, read from the page's own clock,
 * and where that time went: until the page's navigation started (program and Chromium start),
 * its document was parsed and its scripts ran (DOMContentLoaded), the first paint.
 */
async function shownAfterSpawn(shell, text) {
  await see(shell.page, text, { timeout: 30000 });
  const seenAt = Date.now();
  // The page's last largest-contentful-paint entry is the screen that replaced the loading
  // one; the observation time is the upper bound when no such entry exists.
  const page = await shell.page.evaluate(
    () =>
      new Promise((resolve) => {
        const [navigation] = performance.getEntriesByType('navigation');
        const paint = performance.getEntriesByName('first-contentful-paint')[0];
        const answer = (last) =>
          resolve({
            origin: performance.timeOrigin,
            ready: navigation?.domContentLoadedEventEnd ?? null,
            firstPaint: paint?.startTime ?? null,
            painted: last ? last.startTime : null,
          });
        new PerformanceObserver((list) => answer(list.getEntries().pop())).observe({
          type: 'largest-contentful-paint',
          buffered: true,
        });
        setTimeout(() => answer(null), 500);
      }),
  );
  const after = (ms) => (ms === null ? null : Math.round(page.origin + ms - shell.spawnedAt));
  return {
    navigation: Math.round(page.origin - shell.spawnedAt),
    ready: after(page.ready),
    firstPaint: after(page.firstPaint),
    painted: after(page.painted),
    seen: seenAt - shell.spawnedAt,
  };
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
  const report = (label, xs) => {
    const at = (key) => median(xs.map((x) => x[key] ?? x.seen));
    console.log(
      `${label}: painted median ${at('painted')} ms, seen median ${at('seen')} ms (runs ${xs.length}); ` +
        `since the spawn: navigation start ${at('navigation')}, DOMContentLoaded ${at('ready')}, ` +
        `first contentful paint ${at('firstPaint')} ms`,
    );
  };
  report('cold start → sign-in screen', cold);
  report('cold start → shell after silent restore', restored);
  console.log(`load average (1, 5, 15 min): ${loadAverage()}`);
}

async function createRoom(page) {
  await click(page, 'Создать комнату');
  await type(page, 'Название', 'Замеры');
  await click(page, 'Создать комнату', { scope: '[role="dialog"]' });
  await see(page, 'Пригласить друга');
}

/** Two programs signed in to one room; answers them. */
async function twoInRoom() {
  const displays = [await startDisplay(), await startDisplay()];
  for (const d of displays) later(() => d.stop());
  const { shell: owner } = await signedInHome(displays[0]);
  await createRoom(owner.page);
  const code = await invite(owner.page);
  const friendHome = await makeHome('friend');
  later(() => rm(friendHome, { recursive: true, force: true }));
  const friend = await program(displays[1], friendHome);
  await signIn(friend.page, 'Аня', code);
  await join(owner.page);
  return { owner, friend };
}

/**
 * Times one join inside the page, from the click event itself (not from the automation's
 * click, whose element lookup and input events take their own round trips): when the page
 * first shows `inRoom`, and when the first frame of `who`'s video is decoded (videoWidth is
 * set by it; checked every animation frame).
 */
const armJoinTiming = (page, inRoom, who) =>
  page.evaluate(
    (text, name) => {
      window.benchJoinTiming = new Promise((resolve) => {
        let clicked = null;
        let shown = null;
        document.addEventListener('click', () => (clicked = performance.now()), { capture: true, once: true });
        const seeText = new MutationObserver(() => {
          if (clicked !== null && shown === null && document.body.innerText.includes(text)) {
            shown = performance.now() - clicked;
            seeText.disconnect();
          }
        });
        seeText.observe(document.body, { subtree: true, childList: true, characterData: true });
        const frame = () => {
          const playing = [...document.querySelectorAll('.participant-card')].some((card) => {
            const video = card.querySelector('video');
            return card.querySelector('.label')?.textContent?.trim() === name && video?.videoWidth > 0;
          });
          if (clicked !== null && shown !== null && playing)
            resolve({ inRoom: shown, frame: performance.now() - clicked });
          else requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
    },
    inRoom,
    who,
  );

async function joins(runs) {
  const { friend } = await twoInRoom();
  const inRoom = [];
  const frame = [];
  for (let i = 0; i < runs; i++) {
    await armJoinTiming(friend.page, IN_ROOM, 'Саша');
    await click(friend.page, 'Присоединиться');
    const timing = await friend.page.evaluate(() => window.benchJoinTiming);
    inRoom.push(Math.round(timing.inRoom));
    frame.push(Math.round(timing.frame));
    await click(friend.page, 'Выйти');
    await see(friend.page, 'Присоединиться');
    await sleep(500);
  }
  console.log(`join → "${IN_ROOM}": median ${median(inRoom)} ms (${inRoom.join(', ')})`);
  console.log(`join → first remote video frame: median ${median(frame)} ms (${frame.join(', ')})`);
}

/** Measures the program and the Chromium app window side by side, at once. */
async function sideBySide(label, program, chromium, seconds) {
  const load = loadAverage();
  const [p, c] = await Promise.all([measure(program.app.pid, seconds), measure(chromium.app.pid, seconds)]);
  const [ownHeap, appHeap] = await Promise.all([jsHeap(program.page), jsHeap(chromium.page)]);
  const row = (who, m) =>
    `${label.padEnd(8)} ${who.padEnd(15)} ${String(m.count).padStart(5)} ${mib(m.pss).padStart(8)} ${mib(m.max).padStart(8)} ` +
    `${mib(m.alone).padStart(8)} ${m.cpu.toFixed(1).padStart(7)}`;
  const ratio = (a, b) => (a === null || b === null ? '—' : (a / b).toFixed(2));
  const lines = [
    row('program', p),
    row('chromium --app', c),
    `${label.padEnd(8)} ${'ratio'.padEnd(15)} ${''.padStart(5)} ${ratio(p.pss, c.pss).padStart(8)} ${ratio(p.max, c.max).padStart(8)} ` +
      `${ratio(p.alone, c.alone).padStart(8)} ${ratio(p.cpu, c.cpu).padStart(7)}`,
  ];
  return {
    label,
    load,
    lines,
    kinds: [
      `${label} program PSS by process (MiB): ${byKind(p.kinds)}; ${ownHeap}; CPU % ${p.cpuKinds}`,
      `${label} chromium PSS by process (MiB): ${byKind(c.kinds)}; ${appHeap}; CPU % ${c.cpuKinds}`,
    ],
  };
}

/** One more program signed in with `code`, in the call. */
async function joinWithProgram(code, name) {
  const display = await startDisplay();
  later(() => display.stop());
  const home = await makeHome(name);
  later(() => rm(home, { recursive: true, force: true }));
  const shell = await program(display, home);
  await signIn(shell.page, name, code);
  await join(shell.page);
  return shell;
}

// A 2-party call of the program and the Chromium app window, then a third and fourth program
// join; both calls are measured on the program and the app window side by side.
async function call(seconds, parties) {
  const display = await startDisplay();
  later(() => display.stop());
  const { shell: owner } = await signedInHome(display);
  await createRoom(owner.page);
  const [code, ...codes] = [await invite(owner.page), await invite(owner.page), await invite(owner.page)];
  const browserDisplay = await startDisplay();
  later(() => browserDisplay.stop());
  const chromiumHome = await makeHome('chromium');
  later(() => rm(chromiumHome, { recursive: true, force: true }));
  const chromium = await startChromiumApp({ display: browserDisplay.display, home: chromiumHome });
  later(() => chromium.close());
  await signIn(chromium.page, 'Браузер', code);
  await join(owner.page);
  await join(chromium.page);
  await seePlayingCard(owner.page, 'Браузер');
  await seePlayingCard(chromium.page, 'Саша');
  await sleep(5000); // past the start-up of both streams
  const calls = [await sideBySide('2-party', owner, chromium, seconds)];
  if (parties > 2) {
    for (const [i, name] of ['Вера', 'Глеб'].entries()) await joinWithProgram(codes[i], name);
    for (const name of ['Вера', 'Глеб']) await seePlayingCard(chromium.page, name);
    await sleep(5000);
    calls.push(await sideBySide('4-party', owner, chromium, seconds));
  }
  console.log(`call: PSS and CPU over ${seconds} s each; "alone": resident pages counted once (MiB)`);
  console.log('call     who            procs  PSS med  PSS max    alone   CPU %');
  for (const { lines } of calls) for (const line of lines) console.log(line);
  for (const { kinds } of calls) for (const line of kinds) console.log(line);
  for (const { label, load } of calls) console.log(`${label}: load average (1, 5, 15 min) at the start ${load}`);
  noteSettings();
}

// How many peer connections, streams and tracks the page still holds (what a leak would keep).
// Full collections first: queryObjects' own leaves media objects of a call that just ended
// (closed connections, ended tracks) that the next one frees, and they would count as kept.
async function liveMediaObjects(page) {
  const cdp = await page.target().createCDPSession();
  for (let i = 0; i < 2; i++) await cdp.send('HeapProfiler.collectGarbage');
  await cdp.detach();
  const counts = [];
  for (const type of ['RTCPeerConnection', 'MediaStream', 'MediaStreamTrack']) {
    const prototype = await page.evaluateHandle((name) => window[name].prototype, type);
    const objects = await page.queryObjects(prototype);
    counts.push(`${type} ${await objects.evaluate((list) => list.length)}`);
    await Promise.all([prototype.dispose(), objects.dispose()]);
  }
  return counts.join(', ');
}

// Joins and leaves `cycles` times beside a friend who stays in the call; the program's PSS
// once it has left, after the first and after the last cycle (nothing should keep growing).
async function idle(cycles) {
  const { owner, friend } = await twoInRoom();
  await click(owner.page, 'Выйти');
  await see(owner.page, 'Присоединиться');
  await join(friend.page);
  const settle = async () => {
    await sleep(5000);
    const { pss, kinds } = sample(owner.app.pid);
    const live = `${await liveMediaObjects(owner.page)}; ${await jsHeap(owner.page)}`;
    return { pss, kinds, alone: ownPages(owner.app.pid), live };
  };
  const before = await settle();
  // Taken after 1, 2, 5, 10, 20, ... cycles and after the last: a leak keeps climbing, a cache
  // levels off.
  const marks = new Set([1, 2, 5, 10, 20, 50, 100, 200].filter((n) => n < cycles).concat(cycles));
  const after = [];
  for (let i = 1; i <= cycles; i++) {
    await join(owner.page);
    await seePlayingCard(owner.page, 'Аня');
    await sleep(2000);
    await click(owner.page, 'Выйти');
    await see(owner.page, 'Присоединиться');
    if (marks.has(i)) after.push([i, await settle()]);
  }
  const row = (label, m) =>
    `${label.padEnd(28)} ${mib(m.pss).padStart(8)} ${mib(m.alone).padStart(8)}   ${byKind(m.kinds)}; live ${m.live}`;
  console.log(`idle (not in a call, friend in the room)      PSS    alone   PSS by process (MiB)`);
  console.log(row('after the first join (setup)', before));
  for (const [n, m] of after) console.log(row(`after ${n} more join${n === 1 ? '' : 's'} and leaves`, m));
  console.log(`load average (1, 5, 15 min): ${loadAverage()}`);
  noteSettings();
}

try {
  if (mode === 'startup') await startup(Number(arg ?? 5));
  else if (mode === 'join') await joins(Number(arg ?? 5));
  else if (mode === 'call') await call(Number(arg ?? 20), Number(process.argv[4] ?? 4));
  else if (mode === 'idle') await idle(Number(arg ?? 10));
  else throw new Error(`unknown mode ${mode}`);
} finally {
  for (const fn of cleanups.reverse()) await fn();
}
