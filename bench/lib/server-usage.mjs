// The conference server's own CPU and memory, read from /proc by the pid the stack keeps in
// <stack dir>/run/conference.pid. Printed by the benches, never asserted.
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { HZ } from './process-tree.mjs';
import { median } from './measure.mjs';

/** The running conference server's pid (the stack's state folder is TAMSELL_STACK_DIR). */
export function conferencePid() {
  const dir = process.env.TAMSELL_STACK_DIR;
  if (!dir) throw new Error('TAMSELL_STACK_DIR is not set: run this through its bench/*.sh');
  return Number(readFileSync(`${dir}/run/conference.pid`, 'utf8').trim());
}

/** CPU ticks so far, RSS and PSS now (kB; PSS null where smaps_rollup is not readable). */
export function serverSample(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const rss = Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? NaN);
  let pss = null;
  try {
    pss = Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? NaN);
  } catch {
    /* another user's process, without the right to read its maps */
  }
  return { ticks: Number(fields[11]) + Number(fields[12]), rss, pss, threads: Number(fields[17]) };
}

/**
 * The server over `seconds`: CPU in % of one core, RSS and PSS sampled each second (median
 * and largest, kB), and its thread count at the end.
 */
export async function measureServer(pid, seconds) {
  const before = serverSample(pid);
  const start = Date.now();
  const samples = [];
  for (let t = 0; t < seconds; t++) {
    await sleep(1000);
    samples.push(serverSample(pid));
  }
  const after = samples.at(-1) ?? serverSample(pid);
  const elapsed = (Date.now() - start) / 1000;
  const rss = samples.map((s) => s.rss);
  const pss = samples.map((s) => s.pss).filter((v) => v !== null);
  return {
    cpu: ((after.ticks - before.ticks) / HZ / elapsed) * 100,
    rss: median(rss),
    rssMax: Math.max(...rss),
    pss: pss.length ? median(pss) : null,
    pssMax: pss.length ? Math.max(...pss) : null,
    threads: after.threads,
  };
}
