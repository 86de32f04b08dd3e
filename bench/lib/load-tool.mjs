// The load tool (bench/load) as the benches run it: synthetic participants of a room, and
// what they report. Needs TAMSELL_LOAD_BIN, TAMSELL_LOAD_CLIP and TAMSELL_LOAD_CA, set by
// the bench's shell script.
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { env } from './stack-room.mjs';

/**
 * Starts the load tool with `tokens` in `roomId` for at most `stay` seconds (`flags` are more
 * of its own, e.g. ['-from', '8']); answers its output once it has ended, and `stop`, which
 * ends its stay early (it still prints its figures).
 */
export function startLoad(roomId, tokens, stay, work, flags = []) {
  const members = join(work, `members-${roomId}.json`);
  writeFileSync(members, JSON.stringify({ origin: env('TAMSELL_STACK_ORIGIN'), roomId, tokens }));
  const tool = spawn(
    env('TAMSELL_LOAD_BIN'),
    [
      '-members',
      members,
      '-clip',
      env('TAMSELL_LOAD_CLIP'),
      '-ca',
      env('TAMSELL_LOAD_CA'),
      '-seconds',
      String(stay),
      ...flags,
    ],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let output = '';
  tool.stdout.on('data', (d) => (output += d));
  tool.stderr.on('data', (d) => (output += d));
  const ended = new Promise((resolve) => tool.on('exit', (code) => resolve({ output, code })));
  return { ended, stop: () => tool.kill('SIGTERM') };
}

/**
 * The participants' lines of the tool's output: name, video kbit/s by picture size (e.g.
 * {'1280×720': 1412}), audio kbit/s, and the status ("ok" or what went wrong).
 */
export function loadReport(output) {
  const rows = [];
  for (const line of output.split('\n')) {
    const m = /^(load-\d+): (\d+) down streams, received video (.*), audio (\d+) kbit\/s: (.*)$/.exec(line);
    if (!m) continue;
    const video = {};
    for (const part of m[3].split(', ')) {
      const layer = /^(.+) ×(\d+) (\d+) kbit\/s$/.exec(part);
      if (layer) video[layer[1]] = (video[layer[1]] ?? 0) + Number(layer[3]);
    }
    rows.push({ name: m[1], streams: Number(m[2]), video, audio: Number(m[4]), status: m[5] });
  }
  return rows;
}

/** One line of the participants' received video: per picture size, least, mean and most. */
export function loadSummary(rows) {
  if (rows.length === 0) return 'no figures from the load tool';
  const sizes = [...new Set(rows.flatMap((r) => Object.keys(r.video)))].sort();
  const parts = sizes.map((size) => {
    const rates = rows.map((r) => r.video[size] ?? 0);
    const mean = rates.reduce((a, b) => a + b, 0) / rates.length;
    return `${size} ${Math.min(...rates)}/${mean.toFixed(0)}/${Math.max(...rates)}`;
  });
  const audio = rows.map((r) => r.audio);
  const failed = rows.filter((r) => r.status !== 'ok');
  return (
    `each participant received video kbit/s (least/mean/most) ${parts.join(', ') || 'none'}, ` +
    `audio ${Math.min(...audio)}–${Math.max(...audio)}` +
    (failed.length ? `; ${failed.length} not ok: ${failed.map((r) => `${r.name} ${r.status}`).join('; ')}` : '')
  );
}
