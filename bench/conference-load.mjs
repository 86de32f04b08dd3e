// The conference server's own CPU and memory in calls of 4, 8 and 12 (or SIZES) synthetic
// participants of the load tool (bench/load), each sending a camera in two layers and a tone
// and receiving every other's full layer. Run through bench/conference-load.sh, inside the
// stack's namespace. Figures are printed, never asserted; the load tool runs on the same
// cores, so the load average is printed beside them. The server is restarted before each
// call (TAMSELL_BENCH_FRESH=0: not), as its runtime keeps memory a larger call took.
//   conference-load.mjs [seconds] [sizes, e.g. 4,8,12] [layer: full or low]
import { loadAverage, mib } from './lib/measure.mjs';
import { loadReport, loadSummary, startLoad } from './lib/load-tool.mjs';
import { conferencePid, measureServer } from './lib/server-usage.mjs';
import { env, room } from './lib/stack-room.mjs';
import { execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

const [secondsArg = '20', sizesArg = '4,8,12', layer = 'full'] = process.argv.slice(2);
const seconds = Number(secondsArg);
const sizes = sizesArg.split(',').map(Number);
// Long enough for every participant to join, connect and receive key frames of all others.
const WARM_UP_S = 10;
// Between calls: the server lets go of the last call's connections.
const SETTLE_S = 5;

const fresh = process.env.TAMSELL_BENCH_FRESH !== '0';
const work = env('TAMSELL_LOAD_WORK');

/** The server's pid, restarted first unless told not to. */
function restartedServer() {
  if (fresh)
    execFileSync(`${env('TAMSELL_REPO')}/scripts/stack`, ['restart', 'conference'], {
      stdio: ['ignore', 'ignore', 'inherit'],
    });
  return conferencePid();
}

const row = (label, s) =>
  `${label.padEnd(8)} ${s.cpu.toFixed(1).padStart(6)} ${mib(s.rss).padStart(8)} ${mib(s.rssMax).padStart(8)} ` +
  `${mib(s.pss).padStart(8)} ${mib(s.pssMax).padStart(8)} ${String(s.threads).padStart(8)}`;

const rows = [];
const notes = [];
let pid = restartedServer();
rows.push(row('idle', await measureServer(pid, Math.min(seconds, 10))));
for (const size of sizes) {
  if (fresh && rows.length > 1) pid = restartedServer();
  const names = Array.from({ length: size }, (_, i) => `Нагрузка ${i + 1}`);
  const { roomId, members } = await room(names);
  const tokens = members.map((m) => m.accessToken);
  const load = startLoad(roomId, tokens, WARM_UP_S + seconds + 60, work, ['-from', String(WARM_UP_S), '-layer', layer]);
  await sleep(WARM_UP_S * 1000);
  const usage = await measureServer(pid, seconds);
  const average = loadAverage();
  load.stop();
  const { output, code } = await load.ended;
  const report = loadReport(output);
  rows.push(row(String(size), usage));
  notes.push(`${size}: ${loadSummary(report)}; load average ${average}${code === 0 ? '' : `; load tool exit ${code}`}`);
  if (report.length === 0) notes.push(`${size}: load tool said: ${output.trim().slice(0, 800)}`);
  await sleep(SETTLE_S * 1000);
}

console.log(
  `conference server over ${seconds} s per call${fresh ? ', restarted before each' : ''}, layer asked for: ${layer}`,
);
console.log('parties   CPU %  RSS med  RSS max  PSS med  PSS max  threads   (MiB; CPU in % of one core)');
for (const r of rows) console.log(r);
for (const n of notes) console.log(n);
