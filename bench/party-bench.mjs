// One person's program in calls of 4, 8 and 12 people on the local stack, the others being the
// load tool's synthetic participants (bench/load: a test picture in two layers and a tone each),
// and the same front end in Debian's Chromium (`--app`) in the same calls, one after the other
// (on 2 cores a program and a browser measured at once share the CPU with N-1 senders).
// Beside each, the conference server's own CPU and memory over the same time (its pid from
// the stack's state folder), and what the synthetic participants received.
// Run through bench/party-bench.sh, inside the stack's namespace. Figures are printed, never
// asserted.
//   party-bench.mjs [seconds] [sizes, e.g. 4,8,12] [who: program,chromium]
// TAMSELL_BENCH_FLAGS, TAMSELL_BENCH_ENV, TAMSELL_BENCH_CSS, TAMSELL_BENCH_STORAGE, TAMSELL_BENCH_PERF:
// see where each is read.
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { rm } from 'node:fs/promises';
import { join as joinPath } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { click, playingCards, see } from '../tests/e2e/program/person.mjs';
import { makeHome, startDisplay, startProgram } from '../tests/e2e/program/programs.mjs';
import { join, signIn } from '../tests/e2e/program/steps.mjs';
import { startChromiumApp } from './lib/chromium-app.mjs';
import { loadReport, loadSummary, startLoad } from './lib/load-tool.mjs';
import { byKind, jsHeap, loadAverage, measure, mib } from './lib/measure.mjs';
import { programEnv, settingsNote } from './lib/program-settings.mjs';
import { conferencePid, measureServer } from './lib/server-usage.mjs';
import { env, invitationCode, room } from './lib/stack-room.mjs';

const [secondsArg = '20', sizesArg = '4,8,12', whoArg = 'program,chromium'] = process.argv.slice(2);
const seconds = Number(secondsArg);
const sizes = sizesArg.split(',').map(Number);
const who = whoArg.split(',');
const WARM_UP_S = 8;

/**
 * Waits until every other person's video plays, or until as many as will play do: a muted
 * video scrolled out of a crowded grid stays paused in the engine, so in a 12-person call on
 * a small window fewer than 11 play. Answers how many play.
 */
async function settledPlaying(page, others) {
  const deadline = Date.now() + 30_000;
  let last = -1;
  let sameSince = Date.now();
  for (;;) {
    const playing = (await playingCards(page)).length;
    const cards = await page.evaluate(() => document.querySelectorAll('.participant-card video').length);
    if (playing !== last) [last, sameSince] = [playing, Date.now()];
    const settled = cards >= others && playing > 0 && Date.now() - sameSince > 4000;
    if (playing >= others || settled || Date.now() > deadline) return playing;
    await sleep(500);
  }
}

/** Video bytes received by every peer connection of the page, and the frame sizes coming in. */
async function videoIn(page) {
  const prototype = await page.evaluateHandle(() => RTCPeerConnection.prototype);
  const connections = await page.queryObjects(prototype);
  const figures = await connections.evaluate(async (list) => {
    let bytes = 0;
    const frames = {};
    for (const pc of list) {
      if (pc.connectionState === 'closed') continue;
      for (const report of (await pc.getStats()).values()) {
        if (report.type !== 'inbound-rtp' || report.kind !== 'video') continue;
        bytes += report.bytesReceived ?? 0;
        if (report.frameWidth) {
          const size = `${report.frameWidth}×${report.frameHeight}`;
          frames[size] = (frames[size] ?? 0) + 1;
        }
      }
    }
    return { bytes, frames };
  });
  await Promise.all([prototype.dispose(), connections.dispose()]);
  return figures;
}

/**
 * With TAMSELL_BENCH_PERF naming a folder: perf samples every thread of the process group's
 * leader (the program's browser process, or Chromium's) over the measured time, and the share
 * of each thread and library is written beside perf's data.
 */
async function profileThreads(pid, label) {
  const folder = process.env.TAMSELL_BENCH_PERF;
  if (!folder) return;
  const data = joinPath(folder, `${label}.perf`);
  await new Promise((resolve) =>
    spawn('perf', ['record', '-q', '-F', '499', '-p', String(pid), '-o', data, '--', 'sleep', String(seconds)], {
      stdio: 'ignore',
    }).on('exit', resolve),
  );
  const report = spawn('perf', ['report', '-i', data, '--stdio', '--sort', 'comm,dso', '--percent-limit', '1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let text = '';
  report.stdout.on('data', (d) => (text += d));
  await new Promise((resolve) => report.on('exit', resolve));
  writeFileSync(`${data}.txt`, text);
  console.log(`${label}: perf by thread and library in ${data}.txt`);
}

/** One call of `size` people: the measured one and size-1 of the load tool's. */
async function party(size, kind, work) {
  const names = Array.from({ length: size - 1 }, (_, i) => `Нагрузка ${i + 1}`);
  const { roomId, members } = await room(names);
  const code = await invitationCode(roomId, members[0].accessToken);
  const display = await startDisplay();
  const home = await makeHome(`party-${kind}`);
  const person =
    kind === 'program'
      ? await startProgram({ display: display.display, home, env: programEnv() })
      : await startChromiumApp({ display: display.display, home });
  const load = startLoad(
    roomId,
    members.map((m) => m.accessToken),
    // Stopped when the measurement ends; the stay only bounds a bench that died.
    WARM_UP_S + seconds + 120,
    work,
  );
  try {
    // TAMSELL_BENCH_CSS: a style sheet laid over the page, to weigh what a rule costs to draw.
    if (process.env.TAMSELL_BENCH_CSS) await person.page.addStyleTag({ content: process.env.TAMSELL_BENCH_CSS });
    // TAMSELL_BENCH_STORAGE=key=value,...: the front end's saved choices (e.g. the noise
    // filter off: tamsell.noiseSuppression=off), read by the page when it loads again.
    const stored = (process.env.TAMSELL_BENCH_STORAGE ?? '').split(',').filter(Boolean);
    if (stored.length > 0) {
      await person.page.evaluate((pairs) => {
        for (const pair of pairs)
          localStorage.setItem(pair.slice(0, pair.indexOf('=')), pair.slice(pair.indexOf('=') + 1));
      }, stored);
      await person.page.reload({ waitUntil: 'load' });
    }
    await signIn(person.page, 'Саша', code);
    await join(person.page);
    const playing = await settledPlaying(person.page, size - 1);
    await sleep(WARM_UP_S * 1000);
    const before = await videoIn(person.page);
    const started = Date.now();
    const profile = profileThreads(person.app.pid, `${size}-${kind}`);
    // The conference server over the same time: what the call costs on the other side.
    const [m, server] = await Promise.all([measure(person.app.pid, seconds), measureServer(conferencePid(), seconds)]);
    await profile;
    const after = await videoIn(person.page);
    const kbits = ((after.bytes - before.bytes) * 8) / ((Date.now() - started) / 1000) / 1000;
    const heap = await jsHeap(person.page);
    await click(person.page, 'Выйти');
    await see(person.page, 'Присоединиться');
    return { size, kind, m, server, kbits, frames: after.frames, playing, heap, load: loadAverage() };
  } finally {
    load.stop();
    const { output } = await load.ended;
    const report = loadReport(output);
    console.log(
      `load tool (${size}, ${kind}): ` + (report.length ? loadSummary(report) : output.trim() || 'no output'),
    );
    await person.close();
    await display.stop();
    await rm(home, { recursive: true, force: true });
  }
}

const work = env('TAMSELL_LOAD_WORK');
const rows = [];
for (const size of sizes) for (const kind of who) rows.push(await party(size, kind, work));

console.log(`party: one person's program beside synthetic participants; PSS and CPU over ${seconds} s each`);
if (settingsNote()) console.log(settingsNote());
console.log(
  'people who            procs  PSS med  PSS max    alone   CPU %  video in kbit/s  playing' +
    '   server CPU %  RSS med  PSS med  PSS max',
);
for (const r of rows)
  console.log(
    `${String(r.size).padEnd(6)} ${r.kind.padEnd(15)} ${String(r.m.count).padStart(5)} ${mib(r.m.pss).padStart(8)} ` +
      `${mib(r.m.max).padStart(8)} ${mib(r.m.alone).padStart(8)} ${r.m.cpu.toFixed(1).padStart(7)} ` +
      `${r.kbits.toFixed(0).padStart(16)} ${String(r.playing).padStart(8)} ` +
      `${r.server.cpu.toFixed(1).padStart(14)} ${mib(r.server.rss).padStart(8)} ${mib(r.server.pss).padStart(8)} ` +
      `${mib(r.server.pssMax).padStart(8)}`,
  );
for (const r of rows) {
  const frames = Object.entries(r.frames)
    .map(([size, n]) => `${n}× ${size}`)
    .join(', ');
  console.log(`${r.size} ${r.kind}: PSS by process (MiB) ${byKind(r.m.kinds)}; CPU % ${r.m.cpuKinds}`);
  console.log(`${r.size} ${r.kind}: ${r.heap}; frames coming in: ${frames || '—'}; load average ${r.load}`);
}
