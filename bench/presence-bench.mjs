// The presence push channel under many connected programs: opens N streams, then changes the
// room's presence `rounds` times (PUT, then DELETE, one at a time) and times each change from
// the moment its request goes out to the moment every stream has its event. Reads the
// service's RSS, CPU time and descriptors from /proc (same pid namespace as the stack).
//
//   node bench/presence-bench.mjs BASE TOKEN ROOM SERVICE_PID N [rounds] [idle_seconds]
//
// Prints one line: streams, delay median/p95/max over all (stream, change) pairs, the
// slowest stream's delay per change (median, max), RSS and descriptors added per stream, and
// the service's CPU per stream while idle (keep-alives only) and per delivered event.
import { readFileSync, readdirSync } from 'node:fs';
import { openEventStream } from '../server/tests/http/event_stream.mjs';

const [base, token, room, pidText, nText, roundsText = '20', idleText = '25'] = process.argv.slice(2);
const pid = Number(pidText);
const n = Number(nText);
const rounds = Number(roundsText);
const idleSeconds = Number(idleText);
if (!base || !token || !room || !pid || !n) {
  console.error('usage: presence-bench.mjs BASE TOKEN ROOM SERVICE_PID N [rounds] [idle_seconds]');
  process.exit(2);
}

const ticks = 100; // USER_HZ on Linux
const cpuSeconds = () => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticks; // utime, stime
};
const rssKiB = () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const fds = () => readdirSync(`/proc/${pid}/fd`).length;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

const path = `/v1/rooms/${encodeURIComponent(room)}/presence`;
const change = (method) =>
  fetch(base + path, { method, headers: { Authorization: `Bearer ${token}` } }).then((r) => {
    if (r.status >= 300) throw new Error(`${method} ${path}: ${r.status}`);
  });
await change('DELETE');
await sleep(500);

const before = { rss: rssKiB(), fds: fds() };
const streams = [];
for (let i = 0; i < n; i += 50) {
  const batch = [];
  for (let j = i; j < Math.min(n, i + 50); j++) batch.push(openEventStream(base + '/v1/presence/stream', token));
  streams.push(...(await Promise.all(batch)));
}
for (const s of streams) {
  if (s.status !== 200) throw new Error(`a stream opened with ${s.status}`);
  const first = await s.nextEvent(30_000);
  if (first.event !== 'snapshot') throw new Error(`first event: ${first.event}`);
}
await sleep(1000);
const open = { rss: rssKiB(), fds: fds() };

// Idle: only keep-alives (every 20 s of silence) cross the streams.
const idleStart = cpuSeconds();
await sleep(idleSeconds * 1000);
const idleCpu = cpuSeconds() - idleStart;
for (const s of streams) while (s.pending() > 0) await s.next(); // the keep-alives

const delays = [];
const slowest = [];
const busyStart = cpuSeconds();
for (let r = 0; r < rounds; r++) {
  const method = r % 2 === 0 ? 'PUT' : 'DELETE';
  const sent = performance.now();
  const arrivals = streams.map((s) => s.nextEvent(10_000).then(() => performance.now() - sent));
  await change(method);
  const got = await Promise.all(arrivals);
  delays.push(...got);
  slowest.push(Math.max(...got));
  await sleep(200);
}
const busyCpu = cpuSeconds() - busyStart;
const after = rssKiB();
for (const s of streams) s.close();

delays.sort((a, b) => a - b);
slowest.sort((a, b) => a - b);
const f = (x) => x.toFixed(1);
console.log(
  [
    `streams=${n}`,
    `delay_ms median=${f(quantile(delays, 0.5))} p95=${f(quantile(delays, 0.95))} max=${f(delays.at(-1))}`,
    `all_streams_ms median=${f(quantile(slowest, 0.5))} max=${f(slowest.at(-1))}`,
    `rss_mib=${f(open.rss / 1024)} (+${f((open.rss - before.rss) / n)} KiB/stream, ${f(after / 1024)} after the changes)`,
    `fds=${open.fds} (+${open.fds - before.fds})`,
    `idle_cpu=${f((100 * idleCpu) / idleSeconds)}% (${f((1e6 * idleCpu) / idleSeconds / n)} us/s per stream)`,
    `cpu_per_event_us=${f((1e6 * busyCpu) / (rounds * n))}`,
  ].join(' '),
);
