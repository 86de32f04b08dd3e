// The service's resident memory while it sends update packages: N parallel downloads of a
// 100 MiB package (sparse, so the bench costs no disk), each client reading slowly, straight
// from tamsell-server on loopback. Prints idle and peak resident memory and what arrived.
//
//   TAMSELL_SERVER_BIN=build/server/tamsell-server node bench/service-downloads.mjs [N] [KiB/s] [seconds]
import { mkdirSync, readFileSync, truncateSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { makeWorld, sleep, startService } from '../server/tests/http/service.mjs';

const [count = 24, rateKiB = 256, seconds = 10] = process.argv.slice(2).map(Number);
const world = makeWorld();
const dir = join(world.dir, 'releases', 'packages');
mkdirSync(dir, { recursive: true });
writeFileSync(join(dir, 'big.bin'), '');
truncateSync(join(dir, 'big.bin'), 100 * 1024 * 1024);
const service = await startService(world);
const rss = () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${service.child.pid}/status`, 'utf8'))[1]);

await sleep(500);
const idle = rss();
let received = 0;
const requests = [];
for (let i = 0; i < count; i++) {
  // Each from an address of its own (as nginx names it), so the per-address bound stays out of it.
  const req = request(`${service.url}/updates/packages/big.bin`, {
    headers: { 'X-Forwarded-For': `198.51.100.${i + 1}` },
  });
  req.on('response', (res) => {
    res.pause();
    const tick = setInterval(() => {
      let budget = (rateKiB * 1024) / 10;
      let chunk;
      while (budget > 0 && (chunk = res.read()) !== null) {
        received += chunk.length;
        budget -= chunk.length;
      }
    }, 100);
    res.on('close', () => clearInterval(tick));
  });
  req.on('error', () => {});
  req.end();
  requests.push(req);
}
let peak = idle;
const end = Date.now() + seconds * 1000;
while (Date.now() < end) {
  peak = Math.max(peak, rss());
  await sleep(200);
}
for (const req of requests) req.destroy();
console.log(
  `downloads=${count} rate=${rateKiB}KiB/s seconds=${seconds} idle_rss_kib=${idle} peak_rss_kib=${peak} ` +
    `delta_kib=${peak - idle} received_mib=${(received / 1048576).toFixed(1)}`,
);
await world.cleanup();
