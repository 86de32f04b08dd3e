// The service on a Unix socket, as nginx reaches it in a deployment: the socket is not open
// to everyone, its peer is the proxy whose X-Forwarded-For names the client, and a socket
// left by a killed run does not keep the service from starting.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { statSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { cli, makeWorld, startService } from './service.mjs';

let world;
let socketPath;
let service;
before(async () => {
  world = makeWorld();
  socketPath = join(world.dir, 'service.sock');
  service = await startService(world, { listen: `unix:${socketPath}`, rate_limit_attempts: 2 });
});
after(async () => world.cleanup());

function over(path, { method = 'GET', body, headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const h = { ...headers };
    if (body !== undefined) h['Content-Type'] = 'application/json';
    const req = request({ socketPath, method, path, headers: h }, (res) => {
      let text = '';
      res.on('data', (c) => (text += c));
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

test('the socket answers and is open to its owner and group only', async () => {
  assert.equal((await over('/healthz')).status, 200);
  assert.equal(statSync(socketPath).mode & 0o777, 0o660);
});

test("the socket's peer is the proxy: code attempts are counted per forwarded address", async () => {
  const guess = (address) =>
    over('/v1/invitations/activate', {
      method: 'POST',
      body: { code: 'TAM-2222-3333-4444', name: 'x' },
      headers: { 'X-Forwarded-For': address },
    });
  const outcomes = [];
  for (const address of ['198.51.100.1', '198.51.100.1', '198.51.100.1', '198.51.100.2'])
    outcomes.push((await guess(address)).status);
  assert.deepEqual(outcomes, [404, 404, 429, 404]);
});

test('a socket left by a killed run is replaced; another file at that path is not removed', async () => {
  await service.stop('SIGKILL');
  assert.ok(statSync(socketPath).isSocket()); // left behind
  service = await startService(world, { listen: `unix:${socketPath}` }, 'again');
  assert.equal((await over('/healthz')).status, 200);

  const notASocket = join(world.dir, 'not-a-socket');
  writeFileSync(notASocket, 'precious');
  await assert.rejects(startService(world, { listen: `unix:${notASocket}` }, 'refused'), /service exited/);
  assert.equal(statSync(notASocket).size, 'precious'.length);
  assert.throws(() => cli(world, 'invite-owner', { listen: 'unix:relative.sock' }), /absolute path/);
});
