// Large update packages under load: the service sends them from disk, so parallel slow
// downloads leave its resident memory where it was; a client that reads slowly but steadily
// gets the whole file however long it takes; each address has a few downloads at once.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, truncateSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { call, makeWorld, sleep, startService } from './service.mjs';

const MiB = 1024 * 1024;
const bigSize = 64 * MiB;
let world;
let main;
before(async () => {
  world = makeWorld();
  const dir = join(world.dir, 'releases', 'packages');
  mkdirSync(dir, { recursive: true });
  // Sparse: the test costs no disk, the service reads 64 MiB all the same.
  writeFileSync(join(dir, 'big.tar.zst'), '');
  truncateSync(join(dir, 'big.tar.zst'), bigSize);
  writeFileSync(join(dir, 'small.tar.zst'), 'small package');
  main = await startService(world);
});
after(async () => world.cleanup());

const residentKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

// Starts a download from `address` (as nginx names it in X-Forwarded-For) and stops reading
// after its first bytes; resolves once those arrived, with the response and its request.
function openDownload(address, name = 'big.tar.zst') {
  return new Promise((resolve, reject) => {
    const req = request(`${main.url}/updates/packages/${name}`, { headers: { 'X-Forwarded-For': address } });
    req.on('response', (res) => {
      if (res.statusCode !== 200) {
        let text = '';
        res.on('data', (c) => (text += c));
        res.on('end', () => resolve({ res, req, status: res.statusCode, text }));
        return;
      }
      res.once('data', (chunk) => {
        res.pause();
        resolve({ res, req, status: 200, first: chunk.length });
      });
    });
    req.on('error', reject);
    req.end();
  });
}

// Reads the rest of a paused download at `bytesPerSecond`; resolves with the bytes counted
// (including the first piece's) when the service ends the response, or rejects when it cuts
// the download off.
function drain(download, bytesPerSecond = Infinity) {
  const { res } = download;
  return new Promise((resolve, reject) => {
    let total = 0;
    let budget = 0;
    const tick = bytesPerSecond === Infinity ? null : setInterval(() => (budget += bytesPerSecond / 10), 100);
    const pump = () => {
      let chunk;
      while ((budget > 0 || tick === null) && (chunk = res.read()) !== null) {
        total += chunk.length;
        budget -= chunk.length;
      }
    };
    res.on('readable', pump);
    const poll = tick ? setInterval(pump, 100) : null;
    res.on('end', () => {
      clearInterval(tick);
      clearInterval(poll);
      resolve(total + download.first);
    });
    res.on('aborted', () => reject(new Error('the download was cut off')));
    res.on('error', reject);
  });
}

test('24 parallel stalled downloads of 64 MiB keep the service within a few MiB of idle', async () => {
  // Warm up: one whole download, so that idle includes what any download needs once.
  const warm = await openDownload('198.51.100.1');
  warm.res.resume();
  await new Promise((resolve) => warm.res.on('end', resolve));
  const idle = residentKiB(main.child.pid);

  const downloads = [];
  for (let i = 0; i < 24; i++) downloads.push(await openDownload(`198.51.100.${10 + i}`));
  assert.ok(downloads.every((d) => d.status === 200));
  let peak = 0;
  for (let i = 0; i < 10; i++) {
    peak = Math.max(peak, residentKiB(main.child.pid));
    await sleep(100);
  }
  assert.ok(peak - idle < 8 * 1024, `resident ${idle} KiB idle, ${peak} KiB under 24 downloads`);
  for (const d of downloads) d.req.destroy();
});

test('a slow but steady download is never cut off, however long it takes', { timeout: 120000 }, async () => {
  // 2 MiB/s for 64 MiB: about half a minute, longer than the service's limit on a request.
  const download = await openDownload('198.51.100.200');
  assert.equal(download.status, 200);
  const total = await drain(download, 2 * MiB);
  assert.equal(total, bigSize);
});

test('each address has four downloads at once; a finished one frees its place', async () => {
  const held = [];
  for (let i = 0; i < 4; i++) held.push(await openDownload('203.0.113.5'));
  const cases = [
    ['a fifth from the same address', '203.0.113.5', 429],
    ['one from another address', '203.0.113.6', 200],
  ];
  for (const [name, address, status] of cases) {
    const d = await openDownload(address);
    assert.equal(d.status, status, name);
    if (status === 429) {
      assert.match(JSON.parse(d.text).error, /[а-я]/, name);
      assert.ok(Number(d.res.headers['retry-after']) > 0, name);
    } else {
      d.req.destroy();
    }
  }
  held.pop().req.destroy();
  // The service notices the closed connection at its next write; ask until it has.
  let again;
  for (let i = 0; i < 50; i++) {
    again = await openDownload('203.0.113.5', 'small.tar.zst');
    if (again.status === 200) break;
    await sleep(100);
  }
  assert.equal(again.status, 200);
  for (const d of held) d.req.destroy();
});

test('a package that is not there is a JSON 404, not a held slot', async () => {
  for (let i = 0; i < 6; i++) {
    const r = await call(main.url, 'GET', '/updates/packages/missing.tar.zst', {
      headers: { 'X-Forwarded-For': '203.0.113.9' },
    });
    assert.equal(r.status, 404);
  }
});
