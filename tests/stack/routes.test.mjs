// nginx in front of the service and the conference server: what each path reaches, that
// encoded ids pass unchanged, which page origins CORS admits, and the test-page origin.
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';
import { ConferenceConnection } from './lib/conference.mjs';
import { api, direct as directCall, ownerWithRoom, releasesDir, stack } from './lib/stack.mjs';

const allowedOrigins = ['tamsell://app', stack.testOrigin];
const foreignOrigins = ['https://evil.example', 'null', 'http://127.0.0.1:8781', 'tamsell://app.evil', stack.origin];
// The presence stream too: the program's page asks before every stream it opens.
const corsPaths = ['/healthz', '/v1/rooms', '/v1/galene/auth', '/v1/rooms/a%2Fb/members', '/v1/presence/stream'];

let owner;
before(async () => {
  owner = await ownerWithRoom();
});

describe('routes through nginx', () => {
  test('/healthz answers from the service', async () => {
    const res = await api('GET', '/healthz');
    assert.equal(res.status, 200);
    assert.deepEqual(res.body, { status: 'ok' });
  });

  test('/v1 answers exactly as the service does, encoded path segments included', async () => {
    // a%2Fb is one id; a/b is two segments: the service answers them differently, so equal
    // answers prove nginx passed the request line through without decoding it.
    const paths = [
      `/v1/rooms/${owner.room.id}/members`,
      '/v1/rooms/a%2Fb/members',
      '/v1/rooms/a/b/members',
      '/v1/rooms/a%20b/members',
      '/v1/rooms/%252F/members',
      '/v1/no-such-route',
    ];
    const direct = (p) => directCall('GET', p, { token: owner.token });
    assert.notDeepEqual((await direct(paths[1])).body, (await direct(paths[2])).body);
    for (const path of paths) {
      const [viaNginx, fromService] = [await api('GET', path, { token: owner.token }), await direct(path)];
      assert.equal(viaNginx.status, fromService.status, path);
      assert.deepEqual(viaNginx.body, fromService.body, path);
    }
  });

  test('/updates/ serves the releases folder: 204 without a manifest, the manifest once there', async () => {
    const file = join(releasesDir, 'latest.json');
    rmSync(file, { force: true });
    assert.equal((await api('GET', '/updates/latest.json')).status, 204);
    const manifest = { version: '9.9.9', notes: 'проверка' };
    writeFileSync(file, JSON.stringify(manifest));
    try {
      const res = await api('GET', '/updates/latest.json');
      assert.equal(res.status, 200);
      assert.deepEqual(res.body, manifest);
    } finally {
      rmSync(file, { force: true });
    }
  });

  test('nothing else is served on the origin (no conference web client)', async () => {
    for (const path of ['/', '/group/tamsell/x/', '/galene.js', '/static/', '/public-groups.json', '/ws/']) {
      assert.equal((await api('GET', path)).status, 404, path);
    }
  });

  test("a room's status file names the WebSocket and the authorisation server; others are 404", async () => {
    const group = `tamsell/${owner.room.id}`;
    const res = await api('GET', `/group/${group}/.status`);
    assert.equal(res.status, 200);
    assert.deepEqual(
      { name: res.body.name, location: res.body.location, endpoint: res.body.endpoint },
      {
        name: group,
        location: `${stack.origin}/group/${group}/`,
        endpoint: `${stack.origin.replace(/^https:/, 'wss:')}/ws`,
      },
    );
    assert.equal(new URL(res.body.authServer).origin, stack.origin);
    // (Galène makes automatic subgroups at any depth, so tamsell/a/b has a status too; only
    // tokens the service signs for a room's own group admit anybody.)
    for (const path of ['/group/nosuch/.status', '/group/.status', '/group/tamsell/.status.json']) {
      assert.equal((await api('GET', path)).status, 404, path);
    }
    assert.notEqual((await api('POST', `/group/${group}/.status`)).status, 200);
  });

  test('/ws upgrades to the conference server for the program and test pages only', async () => {
    const url = new URL('/ws', stack.origin.replace(/^https:/, 'wss:')).href;
    for (const origin of allowedOrigins) {
      const conn = await ConferenceConnection.open(url, { origin });
      await conn.close();
    }
    await assert.rejects(ConferenceConnection.open(url, { origin: 'https://evil.example' }), /HTTP 403/);
  });
});

describe('CORS', () => {
  const preflight = (path, origin) =>
    api('OPTIONS', path, {
      headers: {
        Origin: origin,
        'Access-Control-Request-Method': 'POST',
        'Access-Control-Request-Headers': 'authorization,content-type',
      },
    });

  test('preflights from the program and the test pages are allowed, with Authorization', async () => {
    for (const path of corsPaths) {
      for (const origin of allowedOrigins) {
        const res = await preflight(path, origin);
        assert.ok(res.status === 200 || res.status === 204, `${path} ${origin}: ${res.status}`);
        assert.equal(res.headers.get('access-control-allow-origin'), origin, `${path} ${origin}`);
        assert.match(res.headers.get('access-control-allow-headers') ?? '', /authorization/i);
        assert.match(res.headers.get('access-control-allow-methods') ?? '', /POST/);
      }
    }
  });

  test('other origins get no CORS permission', async () => {
    for (const path of corsPaths) {
      for (const origin of foreignOrigins) {
        const res = await preflight(path, origin);
        assert.equal(res.headers.get('access-control-allow-origin'), null, `${path} ${origin}`);
      }
    }
  });

  test('answers, errors included, carry the allowed origin', async () => {
    const cases = [
      ['/healthz', undefined, 200],
      ['/v1/rooms', owner.token, 200],
      ['/v1/rooms', undefined, 401],
    ];
    for (const [path, token, status] of cases) {
      for (const origin of allowedOrigins) {
        const res = await api('GET', path, { token, headers: { Origin: origin } });
        assert.equal(res.status, status, path);
        assert.equal(res.headers.get('access-control-allow-origin'), origin, `${path} ${origin}`);
      }
      const foreign = await api('GET', path, { token, headers: { Origin: 'https://evil.example' } });
      assert.equal(foreign.headers.get('access-control-allow-origin'), null, path);
    }
  });
});

describe('test-page origin', () => {
  test('serves the test pages folder on the loopback origin, uncached', async () => {
    const name = `probe-${process.pid}.html`;
    const file = join(stack.testPagesDir, name);
    writeFileSync(file, '<!doctype html><title>probe</title>');
    try {
      const res = await fetch(`${stack.testOrigin}/${name}`);
      assert.equal(res.status, 200);
      assert.match(res.headers.get('content-type'), /text\/html/);
      assert.equal(res.headers.get('cache-control'), 'no-store');
      assert.match(await res.text(), /probe/);
      assert.equal((await api('GET', `/${name}`)).status, 404);
    } finally {
      rmSync(file, { force: true });
    }
  });
});
