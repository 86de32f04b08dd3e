// Sign-in families (rotation, the saved token of a later start, copied tokens, overlapping
// refreshes, logout) and the per-address limit on invitation-code attempts.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { activate, call, cli, makeWorld, sleep, startService } from './service.mjs';

let world;
let strict; // no grace: a rotated token presented again one second later starts a new branch
let main; // default grace of 60 s
let limited; // 5 code attempts per address per 10 minutes

before(async () => {
  world = makeWorld();
  strict = await startService(world, { refresh_reuse_grace: 0 }, 'strict');
  main = await startService(world, {}, 'main');
  limited = await startService(world, { rate_limit_attempts: 5, rate_limit_window: 600 }, 'limited');
});
after(() => world?.cleanup());

const refresh = (base, token) => call(base, 'POST', '/v1/session/refresh', { body: { refreshToken: token } });
const rooms = (base, token) => call(base, 'GET', '/v1/rooms', { token });
const signIn = (base) => activate(base, cli(world, 'invite-owner'), 'Мила');

describe('sign-in families', () => {
  test('the saved token of a later start is accepted once; the in-memory branch it replaced revokes everything', async () => {
    const saved = await signIn(strict.url);
    const inRun1 = await refresh(strict.url, saved.refreshToken);
    assert.equal(inRun1.status, 200);
    assert.notEqual(inRun1.json.refreshToken, saved.refreshToken);
    assert.notEqual(inRun1.json.accessToken, saved.accessToken);
    assert.deepEqual(inRun1.json.user, saved.user);
    const inRun2 = (await refresh(strict.url, inRun1.json.refreshToken)).json;

    await sleep(1100);
    const restored = await refresh(strict.url, saved.refreshToken); // rotated already: the next start
    assert.equal(restored.status, 200);
    assert.equal((await rooms(strict.url, restored.json.accessToken)).status, 200);
    assert.equal((await rooms(strict.url, inRun2.accessToken)).status, 401);

    // The superseded branch comes back: two holders share the family, which ends.
    assert.equal((await refresh(strict.url, inRun2.refreshToken)).status, 401);
    assert.equal((await rooms(strict.url, restored.json.accessToken)).status, 401);
    assert.equal((await refresh(strict.url, restored.json.refreshToken)).status, 401);
    assert.equal((await refresh(strict.url, saved.refreshToken)).status, 401);
  });

  test('a rotated token comes back once; a second return ends the family', async () => {
    const saved = await signIn(strict.url);
    assert.equal((await refresh(strict.url, saved.refreshToken)).status, 200);
    await sleep(1100);
    const restored = await refresh(strict.url, saved.refreshToken);
    assert.equal(restored.status, 200);
    await sleep(1100);
    assert.equal((await refresh(strict.url, saved.refreshToken)).status, 401);
    assert.equal((await rooms(strict.url, restored.json.accessToken)).status, 401);
    assert.equal((await refresh(strict.url, restored.json.refreshToken)).status, 401);
  });

  test('a copied token used beside its holder ends the family for both', async () => {
    const s = await signIn(strict.url);
    const holder = (await refresh(strict.url, s.refreshToken)).json;
    await sleep(1100);
    const thief = await refresh(strict.url, s.refreshToken);
    assert.equal(thief.status, 200);
    assert.equal((await refresh(strict.url, holder.refreshToken)).status, 401);
    assert.equal((await rooms(strict.url, thief.json.accessToken)).status, 401);
    assert.equal((await refresh(strict.url, thief.json.refreshToken)).status, 401);
  });

  test('two overlapping refreshes with one token both succeed within the grace', async () => {
    const s = await signIn(main.url);
    const [a, b] = await Promise.all([refresh(main.url, s.refreshToken), refresh(main.url, s.refreshToken)]);
    assert.equal(a.status, 200);
    assert.equal(b.status, 200);
    for (const next of [a, b]) {
      assert.equal((await rooms(main.url, next.json.accessToken)).status, 200);
      assert.equal((await refresh(main.url, next.json.refreshToken)).status, 200);
    }
  });

  test('logout ends the sign-in it names, and only that one', async () => {
    const s = await signIn(main.url);
    const other = await activate(main.url, cli(world, 'invite-owner'), 'Другой');
    const next = (await refresh(main.url, s.refreshToken)).json;
    const out = await call(main.url, 'POST', '/v1/session/logout', {
      token: next.accessToken,
      body: { refreshToken: next.refreshToken },
    });
    assert.equal(out.status, 204);
    assert.equal((await rooms(main.url, next.accessToken)).status, 401);
    assert.equal((await refresh(main.url, next.refreshToken)).status, 401);
    assert.equal((await rooms(main.url, other.accessToken)).status, 200);
    // Signing out twice, or with a token the service never issued, is not an error.
    assert.equal(
      (await call(main.url, 'POST', '/v1/session/logout', { body: { refreshToken: next.refreshToken } })).status,
      204,
    );
    assert.equal((await call(main.url, 'POST', '/v1/session/logout', { body: { refreshToken: 'nope' } })).status, 204);
  });
});

// Sends one activation from `localAddress`, optionally claiming another client address.
function attempt(localAddress, forwardedFor, contentType = 'application/json') {
  return new Promise((resolve, reject) => {
    const body = JSON.stringify({ code: 'TAM-2222-3333-4444', name: 'x' });
    const headers = { 'Content-Type': contentType, 'Content-Length': Buffer.byteLength(body) };
    if (forwardedFor) headers['X-Forwarded-For'] = forwardedFor;
    const req = request(
      {
        host: '127.0.0.1',
        port: limited.port,
        localAddress,
        method: 'POST',
        path: '/v1/invitations/activate',
        headers,
      },
      (res) => {
        let text = '';
        res.on('data', (c) => {
          text += c;
        });
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, json: JSON.parse(text) }));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

describe('code attempts per address', () => {
  test('activation and redemption share a limit per client address', async () => {
    const owner = await activate(limited.url, cli(world, 'invite-owner'), 'Лев', { 'X-Forwarded-For': '192.0.2.1' });
    for (let i = 0; i < 4; i++) assert.equal((await attempt('127.0.0.1', '192.0.2.10')).status, 404);
    const redeem = await call(limited.url, 'POST', '/v1/invitations/redeem', {
      token: owner.accessToken,
      body: { code: 'TAM-2222-3333-4444' },
      headers: { 'X-Forwarded-For': '192.0.2.10' },
    });
    assert.equal(redeem.status, 404);
    const refused = await attempt('127.0.0.1', '192.0.2.10');
    assert.equal(refused.status, 429);
    assert.match(refused.json.error, /Слишком много попыток/);
    assert.ok(Number(refused.headers['retry-after']) > 0);
    // A real code does not get through either while the address is limited.
    const code = cli(world, 'invite-owner');
    const blocked = await call(limited.url, 'POST', '/v1/invitations/activate', {
      body: { code, name: 'x' },
      headers: { 'X-Forwarded-For': '192.0.2.10' },
    });
    assert.equal(blocked.status, 429);
    assert.equal((await attempt('127.0.0.1', '192.0.2.11')).status, 404); // other clients are not affected
  });

  test('successful sign-ins do not use up the budget', async () => {
    const headers = { 'X-Forwarded-For': '192.0.2.40' };
    for (let i = 0; i < 7; i++) await activate(limited.url, cli(world, 'invite-owner'), `Гость ${i}`, headers);
    for (let i = 0; i < 5; i++) assert.equal((await attempt('127.0.0.1', '192.0.2.40')).status, 404);
    assert.equal((await attempt('127.0.0.1', '192.0.2.40')).status, 429);
  });

  test('bodies that are not declared JSON cost nothing: foreign pages cannot drain the budget', async () => {
    for (let i = 0; i < 8; i++) assert.equal((await attempt('127.0.0.1', '192.0.2.50', 'text/plain')).status, 415);
    assert.equal((await attempt('127.0.0.1', '192.0.2.50')).status, 404);
  });

  test('X-Forwarded-For counts only from the trusted proxy', async () => {
    for (let i = 0; i < 5; i++) await attempt('127.0.0.1', '192.0.2.20');
    assert.equal((await attempt('127.0.0.1', '192.0.2.20')).status, 429);
    // 127.0.0.2 is not a trusted proxy: its header is ignored and it is limited as itself.
    assert.equal((await attempt('127.0.0.2', '192.0.2.20')).status, 404);
    for (let i = 0; i < 4; i++) assert.equal((await attempt('127.0.0.2', `192.0.2.${30 + i}`)).status, 404);
    assert.equal((await attempt('127.0.0.2', '192.0.2.99')).status, 429);
  });
});

describe('refreshes per sign-in and per address', () => {
  // 4 refreshes per sign-in and 6 per address at once (per hour).
  let capped;
  before(async () => {
    capped = await startService(world, { refresh_limit_sign_in: 4, refresh_limit_address: 6 }, 'capped');
  });
  const renew = (token, address) =>
    call(capped.url, 'POST', '/v1/session/refresh', {
      body: { refreshToken: token },
      headers: { 'X-Forwarded-For': address },
    });
  const signInCapped = () => activate(capped.url, cli(world, 'invite-owner'), 'Ира');

  test('a sign-in renewing in a loop is held back with 429, and stays signed in', async () => {
    const s = await signInCapped();
    let token = s.refreshToken;
    let access = s.accessToken;
    // Each from its own address, so that only the sign-in's own limit can apply.
    for (let i = 0; i < 4; i++) {
      const r = await renew(token, `198.51.100.${i + 1}`);
      assert.equal(r.status, 200, `renewal ${i}`);
      token = r.json.refreshToken;
      access = r.json.accessToken;
    }
    const refused = await renew(token, '198.51.100.9');
    assert.equal(refused.status, 429);
    assert.match(refused.json.error, /Слишком частое обновление входа/);
    assert.ok(Number(refused.headers.get('retry-after')) > 0);
    // Held back, not signed out: the sign-in's access still works.
    assert.equal((await call(capped.url, 'GET', '/v1/rooms', { token: access })).status, 200);
    const other = await signInCapped();
    assert.equal((await renew(other.refreshToken, '198.51.100.10')).status, 200); // another sign-in is not held
  });

  test('one address renewing many sign-ins is held back; other addresses are not', async () => {
    const sessions = [];
    for (let i = 0; i < 7; i++) sessions.push(await signInCapped());
    const outcomes = [];
    for (const s of sessions) outcomes.push((await renew(s.refreshToken, '203.0.113.50')).status);
    assert.deepEqual(outcomes, [200, 200, 200, 200, 200, 200, 429]);
    assert.equal((await renew(sessions[6].refreshToken, '203.0.113.51')).status, 200);
  });

  test('unknown tokens count against the address too', async () => {
    const outcomes = [];
    for (let i = 0; i < 7; i++) outcomes.push((await renew(`guess-${i}`, '203.0.113.60')).status);
    assert.deepEqual(outcomes, [401, 401, 401, 401, 401, 401, 429]);
  });
});
