// Memory and CPU of one program's processes (its process group), read from /proc.
//   sample(group)    CPU ticks and PSS (kB), per process kind and in all
//   ownPages(group)  the group's resident memory with each physical page counted once: what
//                    the program would hold alone. PSS splits a page shared with another
//                    program (Qt's libraries, when several programs run on one machine) and so
//                    understates one program's cost; this does not. Needs root (/proc/PID/
//                    pagemap shows page frames only to root); null otherwise.
import { closeSync, openSync, readdirSync, readFileSync, readSync } from 'node:fs';

export const HZ = 100; // USER_HZ on Linux

/** Live (not zombie) pids in process group `group`. */
export function members(group) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // fields[0] is the state, fields[2] the process group.
      if (Number(fields[2]) === group && fields[0] !== 'Z') pids.push(Number(entry));
    } catch {
      /* ended meanwhile */
    }
  }
  return pids;
}

// Chromium's --type= (renderer, gpu-process, utility with its sub-type, zygote); the program
// itself (Qt's browser process) has none. Chromium's children rewrite their command line
// with spaces between the arguments.
function kind(pid) {
  const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
  const type = args.find((a) => a.startsWith('--type='))?.slice(7);
  if (!type) return 'browser';
  if (type !== 'utility') return type;
  const sub = args.find((a) => a.startsWith('--utility-sub-type='))?.slice(19) ?? '';
  return `utility:${sub.split('.')[0]}`;
}

export function sample(group) {
  let ticks = 0;
  let pss = 0;
  const kinds = {};
  const kindTicks = {};
  for (const pid of members(group)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const own = Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
      const name = kind(pid);
      const ownTicks = Number(fields[11]) + Number(fields[12]);
      ticks += ownTicks;
      kindTicks[name] = (kindTicks[name] ?? 0) + ownTicks;
      pss += own;
      kinds[name] = (kinds[name] ?? 0) + own;
    } catch {
      /* ended meanwhile */
    }
  }
  return { ticks, pss, kinds, kindTicks, count: members(group).length };
}

const PAGE = 4096;
const PRESENT = 1n << 63n;
const PFN = (1n << 55n) - 1n;

// Physical frames of the resident pages of `pid`, added to `frames`.
function addFrames(pid, frames) {
  const maps = readFileSync(`/proc/${pid}/maps`, 'utf8').trim().split('\n');
  const fd = openSync(`/proc/${pid}/pagemap`, 'r');
  try {
    for (const line of maps) {
      const [range, perms] = line.split(' ');
      if (perms.startsWith('---')) continue; // reserved, never resident
      const [start, end] = range.split('-').map((h) => BigInt(`0x${h}`));
      const pages = Number((end - start) / BigInt(PAGE));
      const chunk = Buffer.alloc(Math.min(pages, 65536) * 8);
      for (let done = 0; done < pages;) {
        const n = Math.min(pages - done, 65536);
        const offset = Number((start / BigInt(PAGE) + BigInt(done)) * 8n);
        const read = readSync(fd, chunk, 0, n * 8, offset);
        if (read <= 0) break;
        for (let i = 0; i < read / 8; i++) {
          const entry = chunk.readBigUInt64LE(i * 8);
          if (entry & PRESENT) frames.add(entry & PFN);
        }
        done += n;
      }
    }
  } finally {
    closeSync(fd);
  }
}

export function ownPages(group) {
  if (process.getuid?.() !== 0) return null;
  const frames = new Set();
  for (const pid of members(group)) {
    try {
      addFrames(pid, frames);
    } catch {
      /* ended meanwhile */
    }
  }
  // A frame number of 0 is what non-root readers see; it would mean no frames were shown.
  frames.delete(0n);
  return frames.size === 0 ? null : (frames.size * PAGE) / 1024;
}
