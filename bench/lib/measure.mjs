// Figures the benches print about a program's process group: PSS and CPU over a time, per
// process kind, and the page's own heap. Printed, never asserted.
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { HZ, ownPages, sample } from './process-tree.mjs';

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
export const mib = (kb) => (kb === null ? '—' : String(Math.round(kb / 1024)));
export const byKind = (kinds) =>
  Object.entries(kinds)
    .sort((a, b) => b[1] - a[1])
    .map(([k, v]) => `${k} ${mib(v)}`)
    .join(', ');

/** PSS each second for `seconds`, CPU over that time, then the once-counted pages and kinds. */
export async function measure(group, seconds) {
  const before = sample(group);
  const start = Date.now();
  const pss = [];
  for (let t = 0; t < seconds; t++) {
    await sleep(1000);
    pss.push(sample(group).pss);
  }
  const after = sample(group);
  const elapsed = (Date.now() - start) / 1000;
  const cpu = ((after.ticks - before.ticks) / HZ / elapsed) * 100;
  const cpuKinds = Object.entries(after.kindTicks)
    .map(([k, t]) => [k, ((t - (before.kindTicks[k] ?? 0)) / HZ / elapsed) * 100])
    .filter(([, c]) => c >= 0.5)
    .sort((a, b) => b[1] - a[1])
    .map(([k, c]) => `${k} ${c.toFixed(0)}`)
    .join(', ');
  return {
    count: after.count,
    pss: median(pss),
    max: Math.max(...pss),
    alone: ownPages(group),
    cpu,
    cpuKinds,
    kinds: after.kinds,
  };
}

/** The page's JavaScript heap (used of allocated) and its DOM nodes, as the engine counts them. */
export async function jsHeap(page) {
  const m = await page.metrics();
  return `JS heap ${mib(m.JSHeapUsedSize / 1024)} of ${mib(m.JSHeapTotalSize / 1024)}, ${m.Nodes} DOM nodes`;
}
