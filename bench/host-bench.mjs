// Measurements of the Linux program (build/host/tamsell); run through bench/host-*.sh, which
// provide the X display. Figures are printed, never asserted.
//   node bench/host-bench.mjs startup [runs]   start of the process to the page's load event
//   node bench/host-bench.mjs audio [seconds]  system-sound events at 176 400 bytes/s
//   node bench/host-bench.mjs memory           PSS of the whole process tree, idle

import { readFileSync, readdirSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, sleep, invoke } from '../tests/shell/fixture.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [mode = 'startup', arg] = process.argv.slice(2);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * p))];
};

// Processes of the program's group (it runs in its own): pid, name, CPU ticks, PSS.
function processTree(group) {
  const result = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[2]) !== group) continue; // field 5: process group
      const ticks = Number(fields[11]) + Number(fields[12]); // utime + stime
      const rollup = readFileSync(`/proc/${entry}/smaps_rollup`, 'utf8');
      const pss = Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
      result.push({ pid: Number(entry), name, ticks, pss });
    } catch {
      /* ended meanwhile */
    }
  }
  return result;
}

async function startup(runs) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const shell = await launch();
    try {
      const loaded = await shell.page.evaluate(
        () => performance.timeOrigin + performance.getEntriesByType('navigation')[0].loadEventEnd,
      );
      times.push(loaded - shell.spawnedAt);
    } finally {
      await shell.close();
    }
  }
  console.log(`start to page loaded, ${runs} runs (ms): ${times.map((t) => t.toFixed(0)).join(' ')}`);
  console.log(
    `median ${median(times).toFixed(0)} ms, min ${Math.min(...times).toFixed(0)} ms, max ${Math.max(...times).toFixed(0)} ms`,
  );
}

async function audio(seconds) {
  const shell = await launch({ helper: join(here, 'host_stamp_helper.py') });
  try {
    const { page } = shell;
    await page.evaluate(async () => {
      // Each 1764-byte block of the stream starts with its write time (µs, int64 LE).
      const BLOCK = 1764;
      const m = { events: 0, bytes: 0, delays: [], stamp: [], first: 0, last: 0 };
      window.audioBench = m;
      await window.tamsellHost.listen('system-audio-frame', ({ payload }) => {
        const now = performance.timeOrigin + performance.now();
        if (m.events === 0) m.first = now;
        m.last = now;
        m.events += 1;
        for (let i = 0; i < payload.length; i++) {
          if ((m.bytes + i) % BLOCK < 8) m.stamp.push(payload[i]);
          if (m.stamp.length === 8) {
            let micros = 0;
            for (let b = 7; b >= 0; b--) micros = micros * 256 + m.stamp[b];
            m.delays.push(now - micros / 1000);
            m.stamp = [];
          }
        }
        m.bytes += payload.length;
      });
    });
    const format = await invoke(page, 'start_wasapi_capture', {});
    if (!format.ok) throw new Error(`start_wasapi_capture: ${format.error}`);
    await sleep(2000); // settle
    const before = processTree(shell.app.pid);
    const startCount = await page.evaluate(() => ({
      events: window.audioBench.events,
      bytes: window.audioBench.bytes,
      delays: window.audioBench.delays.length,
    }));
    await sleep(seconds * 1000);
    const after = processTree(shell.app.pid);
    const m = await page.evaluate(
      (from) => ({
        events: window.audioBench.events - from.events,
        bytes: window.audioBench.bytes - from.bytes,
        delays: window.audioBench.delays.slice(from.delays),
      }),
      startCount,
    );
    await invoke(page, 'stop_wasapi_capture');

    const hz = 100; // USER_HZ
    const cpu = (filter) => {
      const ticks = (list) => list.filter(filter).reduce((sum, p) => sum + p.ticks, 0);
      return ((ticks(after) - ticks(before)) / hz / seconds) * 100;
    };
    const isHelper = (p) => p.name.startsWith('tamsell-audio') || p.name.startsWith('python');
    console.log(`system sound for ${seconds} s at 176400 bytes/s (10 ms blocks from the helper)`);
    console.log(`page: ${(m.events / seconds).toFixed(1)} events/s, ${(m.bytes / seconds).toFixed(0)} bytes/s`);
    console.log(
      `delay helper write -> page handler (ms): median ${median(m.delays).toFixed(2)}, p95 ${percentile(m.delays, 0.95).toFixed(2)}, p99 ${percentile(m.delays, 0.99).toFixed(2)}, max ${Math.max(...m.delays).toFixed(2)} (${m.delays.length} blocks)`,
    );
    console.log(
      `CPU (% of one core): host process ${cpu((p) => p.pid === shell.app.pid).toFixed(1)}, Chromium helpers ${cpu((p) => p.pid !== shell.app.pid && !isHelper(p)).toFixed(1)}, whole program ${cpu((p) => !isHelper(p)).toFixed(1)}, sound helper ${cpu(isHelper).toFixed(1)}`,
    );
  } finally {
    await shell.close();
  }
}

async function memory() {
  const shell = await launch();
  try {
    await sleep(10000); // idle after start
    const tree = processTree(shell.app.pid);
    const total = tree.reduce((sum, p) => sum + p.pss, 0);
    for (const p of tree)
      console.log(`  ${String(p.pid).padStart(7)} ${p.name.padEnd(16)} ${(p.pss / 1024).toFixed(1)} MiB`);
    console.log(`PSS of the process tree, idle: ${(total / 1024).toFixed(1)} MiB in ${tree.length} processes`);
  } finally {
    await shell.close();
  }
}

if (mode === 'startup') await startup(Number(arg ?? 7));
else if (mode === 'audio') await audio(Number(arg ?? 30));
else if (mode === 'memory') await memory();
else throw new Error(`unknown mode ${mode}`);
