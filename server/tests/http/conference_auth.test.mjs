// The authorisation server for Galène joins, checked the way Galène checks its tokens (ES256
// with the JWK printed for authKeys), and the cross-origin answers the desktop page needs.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createPublicKey, verify } from 'node:crypto';
import {
  activate,
  call,
  cli,
  enc,
  makeWorld,
  origin,
  pageOrigin,
  sleep,
  startService,
  testOrigin,
} from './service.mjs';

let world;
let main;
let short;
const f = {};

before(async () => {
  world = makeWorld();
  main = await startService(world);
  short = await startService(world, { join_code_ttl: 1 }, 'short');
  f.A = await activate(main.url, cli(world, 'invite-owner'), 'Анна');
  f.B = await activate(main.url, cli(world, 'invite-owner'), 'Борис');
  f.R = (await call(main.url, 'POST', '/v1/rooms', { token: f.A.accessToken, body: { name: 'Кухня' } })).json.room.id;
  f.R2 = (await call(main.url, 'POST', '/v1/rooms', { token: f.B.accessToken, body: { name: 'Гараж' } })).json.room.id;
  const invite = async () =>
    (await call(main.url, 'POST', '/v1/invitations', { token: f.A.accessToken, body: { roomId: f.R } })).json.code;
  f.G = await activate(main.url, await invite(), 'Гоша');
  f.H = await activate(main.url, await invite(), 'Хана');
  f.jwk = JSON.parse(cli(world, 'galene-jwk'));
});
after(() => world?.cleanup());

const credentials = async (who, roomId = f.R, base = main.url) => {
  const r = await call(base, 'POST', '/v1/calls/credentials', { token: who.accessToken, body: { roomId } });
  assert.equal(r.status, 200, r.text);
  return r.json;
};
const authPath = (c) => new URL(c.authServer).pathname;
// What the client sends: {location, username, password} in this order.
const ask = (c, { location = c.groupLocation, username = c.username, password = c.joinCode } = {}) =>
  call(main.url, 'POST', authPath(c), { body: { location, username, password } });

describe('authorisation server', () => {
  test('a valid join code buys a token that Galène can verify, once', async () => {
    const c = await credentials(f.G);
    const before = Math.floor(Date.now() / 1000);
    const r = await ask(c);
    assert.equal(r.status, 200);
    assert.equal(r.headers.get('content-type'), 'application/jwt');
    const [header, payload, signature] = r.text.split('.');
    assert.deepEqual(JSON.parse(Buffer.from(header, 'base64url')), { alg: 'ES256', typ: 'JWT' });
    const claims = JSON.parse(Buffer.from(payload, 'base64url'));
    assert.equal(claims.sub, 'Гоша');
    assert.equal(claims.aud, `${origin}/group/tamsell/${f.R}/`);
    assert.deepEqual(claims.permissions, ['present', 'message']);
    assert.ok(claims.iat >= before - 1 && claims.iat <= before + 5);
    assert.equal(claims.exp, claims.iat + 30);
    assert.equal(claims.iss, c.authServer);
    const key = createPublicKey({ key: { kty: f.jwk.kty, crv: f.jwk.crv, x: f.jwk.x, y: f.jwk.y }, format: 'jwk' });
    assert.ok(
      verify(
        'sha256',
        Buffer.from(`${header}.${payload}`),
        { key, dsaEncoding: 'ieee-p1363' },
        Buffer.from(signature, 'base64url'),
      ),
    );
    assert.deepEqual(Object.keys(f.jwk).sort(), ['alg', 'crv', 'kty', 'x', 'y']);
    assert.equal(f.jwk.alg, 'ES256');

    const again = await ask(c);
    assert.equal(again.status, 403);
    assert.equal(typeof again.json.error, 'string');
  });

  test('refusals: wrong, other-user, other-group, expired, removed-member codes', async () => {
    const mine = await credentials(f.G);
    const annas = await credentials(f.A);
    const other = await credentials(f.B, f.R2);
    const refusals = [
      ['a password that is no code', { password: 'x'.repeat(43) }],
      ['an empty password', { password: '' }],
      ["another user's code", { password: annas.joinCode }],
      ['my code under another name', { username: 'Анна' }],
      ['my code for another group', { location: other.groupLocation }],
      ['my code for my group on another origin', { location: mine.groupLocation.replace('tamsell.test', 'evil.test') }],
    ];
    for (const [name, change] of refusals) assert.equal((await ask(mine, change)).status, 403, name);
    // None of the refused attempts spent the code.
    assert.equal((await ask(mine)).status, 200);

    const stale = await credentials(f.G, f.R, short.url);
    await sleep(1100);
    assert.equal((await ask(stale)).status, 403, 'expired');

    const removed = await credentials(f.H);
    const out = await call(main.url, 'DELETE', `/v1/rooms/${enc(f.R)}/members/${enc(f.H.user.id)}`, {
      token: f.A.accessToken,
    });
    assert.equal(out.status, 204);
    assert.equal((await ask(removed)).status, 403, 'removed member');
  });

  test('malformed requests are refused cleanly', async () => {
    const path = authPath(await credentials(f.A));
    for (const raw of ['', 'null', '{"location": 1, "username": "a", "password": "b"}', '{"location":"x"}', '\u0000'])
      assert.equal(
        (await call(main.url, 'POST', path, { raw, headers: { 'Content-Type': 'application/json' } })).status,
        400,
        raw,
      );
    assert.equal((await call(main.url, 'GET', path)).status, 405);
  });
});

describe('cross-origin answers', () => {
  const preflight = (path, origin, method = 'POST', headers = 'authorization,content-type') =>
    call(main.url, 'OPTIONS', path, {
      headers: {
        Origin: origin,
        'Access-Control-Request-Method': method,
        'Access-Control-Request-Headers': headers,
      },
    });

  test('preflights from the listed origins are allowed on every API and health route', async () => {
    for (const o of [pageOrigin, testOrigin]) {
      for (const [path, method] of [
        ['/v1/rooms', 'GET'],
        ['/v1/calls/credentials', 'POST'],
        ['/v1/galene/auth', 'POST'],
        [`/v1/rooms/${enc('a/b')}/members/x`, 'DELETE'],
        ['/healthz', 'GET'],
      ]) {
        const r = await preflight(path, o, method);
        assert.equal(r.status, 204, `${o} ${path}`);
        assert.equal(r.headers.get('access-control-allow-origin'), o);
        assert.match(r.headers.get('access-control-allow-methods'), new RegExp(method));
        assert.match(r.headers.get('access-control-allow-headers'), /Authorization/);
        assert.match(r.headers.get('access-control-allow-headers'), /Content-Type/);
        assert.equal(r.headers.get('vary'), 'Origin');
      }
    }
  });

  test('other origins, methods and headers are refused', async () => {
    for (const [o, method, headers] of [
      ['https://evil.test', 'POST', 'content-type'],
      ['null', 'GET', ''],
      [pageOrigin, 'PATCH', 'content-type'],
      [pageOrigin, 'POST', 'content-type, x-secret'],
    ]) {
      const r = await preflight('/v1/rooms', o, method, headers);
      assert.equal(r.status, 403, `${o} ${method} ${headers}`);
      assert.equal(r.headers.get('access-control-allow-origin'), null);
      assert.equal(typeof r.json.error, 'string');
    }
  });

  test('answers, errors included, carry the origin only when it is listed', async () => {
    const denied = await call(main.url, 'GET', '/v1/rooms', { headers: { Origin: pageOrigin } });
    assert.equal(denied.status, 401);
    assert.equal(denied.headers.get('access-control-allow-origin'), pageOrigin);
    assert.equal(denied.headers.get('vary'), 'Origin');
    const ok = await call(main.url, 'GET', '/v1/rooms', { token: f.A.accessToken, headers: { Origin: testOrigin } });
    assert.equal(ok.headers.get('access-control-allow-origin'), testOrigin);
    const health = await call(main.url, 'GET', '/healthz', { headers: { Origin: 'https://evil.test' } });
    assert.equal(health.status, 200);
    assert.equal(health.headers.get('access-control-allow-origin'), null);
    assert.equal(health.headers.get('vary'), 'Origin');
    assert.equal(health.headers.get('access-control-allow-credentials'), null);
  });
});
