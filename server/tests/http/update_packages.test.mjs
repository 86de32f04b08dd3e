// Release packages under /updates/packages/<name>: every byte of the file the release process
// put into <releases_dir>/packages, and nothing outside that folder.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { call, makeWorld, startService } from './service.mjs';

let world;
let main;
before(async () => {
  world = makeWorld();
  main = await startService(world);
});
after(async () => world.cleanup());

test('a published package is served whole as octet-stream', async () => {
  const dir = join(world.dir, 'releases', 'packages');
  mkdirSync(dir, { recursive: true });
  const bytes = Buffer.alloc(200000);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31) & 0xff;
  writeFileSync(join(dir, 'tamsell-0.2.0-windows-x86_64.exe'), bytes);
  const response = await fetch(main.url + '/updates/packages/tamsell-0.2.0-windows-x86_64.exe');
  assert.equal(response.status, 200);
  assert.equal(response.headers.get('content-type'), 'application/octet-stream');
  assert.deepEqual(Buffer.from(await response.arrayBuffer()), bytes);
});

test('anything but a published package name is not found', async () => {
  writeFileSync(join(world.dir, 'releases', 'secret.txt'), 'not a package');
  writeFileSync(join(world.dir, 'releases', 'packages', '.hidden'), 'not a package');
  for (const path of [
    '/updates/packages/missing.exe',
    '/updates/packages/..%2Fsecret.txt',
    '/updates/packages/%2E%2E',
    '/updates/packages/.hidden',
    '/updates/packages/a%20b',
    '/updates/packages/',
  ]) {
    const r = await call(main.url, 'GET', path);
    assert.equal(r.status, 404, path);
    assert.equal(typeof r.json?.error, 'string', path);
  }
});
