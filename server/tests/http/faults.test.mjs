// Faults: a service restart (clean or killed) loses nothing, and a flood of malformed requests
// gets a clean error for every single one without bringing the service down.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { connect } from 'node:net';
import { activate, call, cli, enc, makeWorld, startService } from './service.mjs';

let world;
before(() => {
  world = makeWorld();
});
after(() => world?.cleanup());

describe('restart', () => {
  for (const signal of ['SIGTERM', 'SIGKILL']) {
    test(`after ${signal} every account, room, invitation and refresh token is still there`, async () => {
      world.database = `${world.dir}/restart-${signal}.db`;
      const first = await startService(world, {}, `restart-${signal}`);
      const A = await activate(first.url, cli(world, 'invite-owner'), 'Анна');
      const room = (await call(first.url, 'POST', '/v1/rooms', { token: A.accessToken, body: { name: 'Кухня' } })).json
        .room;
      const invite = async () =>
        (await call(first.url, 'POST', '/v1/invitations', { token: A.accessToken, body: { roomId: room.id } })).json;
      const spent = await invite();
      const G = await activate(first.url, spent.code, 'Гоша');
      const open = await invite();
      const gNext = (await call(first.url, 'POST', '/v1/session/refresh', { body: { refreshToken: G.refreshToken } }))
        .json;
      const ownerCode = cli(world, 'invite-owner');

      const { signal: ended } = await first.stop(signal);
      assert.equal(ended, signal === 'SIGTERM' ? null : 'SIGKILL');
      const second = await startService(world, {}, `restart-${signal}`);

      const rooms = await call(second.url, 'GET', '/v1/rooms', { token: A.accessToken });
      assert.equal(rooms.status, 200);
      assert.deepEqual(rooms.json.rooms, [{ ...room, members: 2 }]);
      const members = await call(second.url, 'GET', `/v1/rooms/${enc(room.id)}/members`, { token: gNext.accessToken });
      assert.deepEqual(
        members.json.members.map((m) => m.name),
        ['Анна', 'Гоша'],
      );
      const invitations = await call(second.url, 'GET', `/v1/invitations?roomId=${enc(room.id)}`, {
        token: A.accessToken,
      });
      assert.deepEqual(
        invitations.json.invitations.map((i) => i.id),
        [open.id],
      );
      assert.equal(
        (await call(second.url, 'POST', '/v1/session/refresh', { body: { refreshToken: gNext.refreshToken } })).status,
        200,
      );
      assert.equal(
        (await call(second.url, 'POST', '/v1/session/refresh', { body: { refreshToken: A.refreshToken } })).status,
        200,
      );
      assert.equal(
        (await call(second.url, 'POST', '/v1/invitations/activate', { body: { code: spent.code, name: 'x' } })).status,
        409,
      );
      assert.equal((await activate(second.url, open.code, 'Ева')).user.name, 'Ева');
      assert.equal((await activate(second.url, ownerCode, 'Олег')).user.owner, true);
      await second.stop();
    });
  }
});

// One raw exchange: send `bytes`, read until the service closes; the status and JSON body.
function raw(port, bytes) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    const chunks = [];
    socket.setTimeout(15000, () => socket.destroy(new Error('no answer in 15 s')));
    socket.on('data', (c) => chunks.push(c));
    socket.on('error', reject);
    socket.on('close', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      const status = Number(/^HTTP\/1\.1 (\d{3})/.exec(text)?.[1]);
      const body = text.slice(text.indexOf('\r\n\r\n') + 4);
      let json;
      try {
        json = JSON.parse(body);
      } catch {
        json = undefined;
      }
      resolve({ status, json, text });
    });
    socket.end(bytes);
  });
}

function malformed(i, port, token) {
  const big = 'x'.repeat(70 * 1024 + i);
  const post =
    (path, body, ctype = 'application/json') =>
    () =>
      call(`http://127.0.0.1:${port}`, 'POST', path, { token, raw: body, headers: { 'Content-Type': ctype } });
  const rawRequest =
    (head, body = '') =>
    () =>
      raw(port, Buffer.concat([Buffer.from(head), Buffer.from(body)]));
  const kinds = [
    post('/v1/invitations/activate', '{"code": "TAM-'),
    post('/v1/invitations/activate', JSON.stringify({ code: [i], name: { n: i } })),
    post('/v1/invitations/activate', JSON.stringify({ code: 'TAM-2222-2222-2222', name: 'x'.repeat(2000) })),
    post('/v1/rooms', JSON.stringify({ name: null })),
    post('/v1/rooms', Buffer.from([0x7b, 0x22, 0x6e, 0x22, 0x3a, 0x22, 0xff, 0xfe, 0x22, 0x7d])), // {"n":"<bad UTF-8>"}
    post('/v1/calls/credentials', JSON.stringify({ roomId: { $gt: '' } })),
    post('/v1/calls/credentials', JSON.stringify({ roomId: "x' OR 1=1 --" })),
    post('/v1/invitations', `${'['.repeat(30000)}${']'.repeat(30000)}`), // deep nesting within the size limit
    post('/v1/galene/auth', JSON.stringify({ location: Number.POSITIVE_INFINITY, username: true, password: [] })),
    post('/v1/session/refresh', randomBytes(64 + (i % 512))),
    post('/v1/session/logout', 'null', 'text/plain'),
    () => call(`http://127.0.0.1:${port}`, 'GET', `/v1/rooms/${'%'}${i % 2 ? 'zz' : 'C0%AF'}/members`, { token }),
    () => call(`http://127.0.0.1:${port}`, 'DELETE', `/v1/users/${enc('a/'.repeat(50 + (i % 50)))}`, { token }),
    () => call(`http://127.0.0.1:${port}`, 'PATCH', '/v1/rooms', { token, raw: '{}' }),
    rawRequest(
      `POST /v1/rooms HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${big.length}\r\n\r\n`,
      big,
    ),
    rawRequest(
      `POST /v1/rooms HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n${(70 * 1024).toString(16)}\r\n${big.slice(0, 70 * 1024)}\r\n0\r\n\r\n`,
    ),
    () => raw(port, Buffer.concat([Buffer.from([i % 31]), randomBytes(200 + (i % 300)), Buffer.from('\r\n\r\n')])),
    rawRequest(`GET /healthz HTTP/1.1\r\nHost: x\r\nX-Long: ${'h'.repeat(9000)}\r\n\r\n`),
    rawRequest('GET /v1/rooms HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n'),
    rawRequest(`GET http://[::1/v1 HTTP/1.1\r\nHost: x\r\n\r\n`),
  ];
  return kinds[i % kinds.length];
}

test('10 000 malformed requests: no crash, a clean JSON error for each', { timeout: 300000 }, async () => {
  world.database = `${world.dir}/flood.db`;
  const service = await startService(world, {}, 'flood');
  const owner = await activate(service.url, cli(world, 'invite-owner'), 'Анна');
  const total = 10000;
  const statuses = new Map();
  let next = 0;
  const worker = async () => {
    while (next < total) {
      const i = next++;
      const r = await malformed(i, service.port, i % 3 ? owner.accessToken : undefined)();
      assert.ok(r.status >= 400 && r.status < 500, `request ${i}: status ${r.status} ${r.text ?? ''}`.slice(0, 300));
      assert.equal(typeof r.json?.error, 'string', `request ${i}: ${String(r.text).slice(0, 200)}`);
      statuses.set(r.status, (statuses.get(r.status) ?? 0) + 1);
    }
  };
  await Promise.all(Array.from({ length: 16 }, worker));
  for (const status of [400, 401, 404, 405, 413]) assert.ok(statuses.get(status) > 0, `some ${status} answers`);
  assert.equal(service.child.exitCode, null, 'the service still runs');
  assert.equal((await call(service.url, 'GET', '/healthz')).status, 200);
  assert.equal((await call(service.url, 'GET', '/v1/rooms', { token: owner.accessToken })).status, 200);
  assert.doesNotMatch(service.stderr(), /tamsell-server: (POST|GET|DELETE|PATCH)/, 'no internal failure was logged');
  console.log(`answers by status: ${JSON.stringify(Object.fromEntries(statuses))}`);
});

test('more connections than descriptors allow: the extra ones are closed and the service recovers', async () => {
  world.database = `${world.dir}/descriptors.db`;
  const service = await startService(world, {}, 'descriptors', { maxFiles: 128 });
  const idle = await Promise.all(
    Array.from(
      { length: 150 },
      () =>
        new Promise((resolve) => {
          const socket = connect(service.port, '127.0.0.1', () => resolve(socket));
          socket.on('error', () => resolve(socket));
        }),
    ),
  );
  // Held connections stay open; those over the limit are closed by the service at once.
  await new Promise((resolve) => setTimeout(resolve, 500));
  const closed = idle.filter((s) => s.destroyed || s.readableEnded).length;
  const waitClosed = idle.map((s) => new Promise((resolve) => (s.closed ? resolve() : s.on('close', resolve))));
  assert.ok(closed >= 150 - 64 - 1, `${closed} connections were closed`);
  for (const socket of idle) socket.destroy();
  await Promise.all(waitClosed);
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.equal((await call(service.url, 'GET', '/healthz')).status, 200);
  assert.equal(service.child.exitCode, null);
});
