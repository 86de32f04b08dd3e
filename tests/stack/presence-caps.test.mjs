// Presence push channels through the real nginx: a sign-in holds three and is refused the
// rest by the service, an address holds twelve and is refused the rest by nginx, both with
// 429 in the service's error shape, while other members and routes are served as before.
// The channel takes GET only, and a flood of openings is limited before it reaches the
// service. Each test sends from fresh addresses of its own, so that no other test's
// channels count against them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomInt } from 'node:crypto';
import { request } from 'node:https';
import { after, before, test } from 'node:test';
import { api, callCredentials, memberOf, ownerWithRoom, stack } from './lib/stack.mjs';

// Below client-address.test.mjs's range.
const base = randomInt(20, 90);
const [oneMember, manyMembers, flooder, other] = [0, 1, 2, 3].map((i) => `192.0.2.${base + i}`);
const addresses = [oneMember, manyMembers, flooder, other];
const ip = (...args) => execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });
before(() => {
  for (const address of addresses) ip('addr', 'add', `${address}/32`, 'dev', 'tsl0');
});
after(() => {
  for (const address of addresses) ip('addr', 'del', `${address}/32`, 'dev', 'tsl0');
});

const perSignIn = 3;
const perAddress = 12;

// Opens the channel from `from`; resolves with { status, text, close } once the first event
// is in (an open channel) or the whole answer (a refusal).
function openStream(from, token, method = 'GET') {
  return new Promise((resolve, reject) => {
    const req = request(new URL('/v1/presence/stream', stack.origin), {
      method,
      localAddress: from,
      agent: false,
      timeout: 10_000,
      headers: token ? { Authorization: `Bearer ${token}` } : {},
    });
    const close = () => req.destroy();
    req.on('response', (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => {
        text += d;
        if (res.statusCode === 200 && text.includes('\n\n')) resolve({ status: 200, text, close });
      });
      res.on('end', () => resolve({ status: res.statusCode, text, headers: res.headers, close }));
      res.on('error', () => {});
    });
    req.on('timeout', () => req.destroy(new Error('no answer in 10 s')));
    req.on('error', reject);
    req.end();
  });
}

const json = (answer) => JSON.parse(answer.text);

test('a sign-in holds three channels, the fourth gets 429; another member and the routes are served', async () => {
  const owner = await ownerWithRoom('Анна');
  const guest = await memberOf(owner, 'Гоша');
  const held = [];
  try {
    for (let i = 0; i < perSignIn; i++) {
      const s = await openStream(oneMember, owner.token);
      held.push(s);
      assert.equal(s.status, 200, s.text);
      assert.match(s.text, /^event: snapshot/);
    }
    const refused = await openStream(oneMember, owner.token);
    assert.equal(refused.status, 429);
    assert.match(refused.headers['content-type'], /^application\/json/);
    assert.match(json(refused).error, /слишком много подключений/i);

    const guestStream = await openStream(oneMember, guest.token);
    held.push(guestStream);
    assert.equal(guestStream.status, 200);
    assert.equal((await api('GET', '/healthz')).status, 200);
    assert.equal((await api('GET', '/v1/rooms', { token: owner.token })).status, 200);
    assert.ok((await callCredentials(guest)).joinCode);
  } finally {
    for (const s of held) s.close();
  }
});

test('an address holds twelve channels, the rest get 429 from nginx; other addresses are served', async () => {
  const owner = await ownerWithRoom('Борис');
  const members = [owner];
  for (let i = 0; members.length * perSignIn <= perAddress; i++) members.push(await memberOf(owner, `Сосед ${i}`));
  const held = [];
  try {
    const answers = [];
    for (const m of members)
      for (let i = 0; i < perSignIn; i++) {
        const s = await openStream(manyMembers, m.token);
        answers.push(s);
        if (s.status === 200) held.push(s);
      }
    assert.equal(held.length, perAddress);
    const refused = answers.filter((a) => a.status !== 200);
    assert.ok(refused.length > 0);
    for (const r of refused) {
      assert.equal(r.status, 429);
      assert.match(json(r).error, /с вашего адреса/);
      assert.ok(Number(r.headers['retry-after']) > 0);
    }
    const elsewhere = await openStream(other, members.at(-1).token);
    held.push(elsewhere);
    assert.equal(elsewhere.status, 200);
  } finally {
    for (const s of held) s.close();
  }
});

test('the channel takes GET only, and a flood of openings is stopped at nginx', async () => {
  const posted = await openStream(flooder, 'bogus', 'POST');
  // The service would say 405: nginx refuses it first.
  assert.equal(posted.status, 403);

  const answers = await Promise.all(Array.from({ length: 300 }, () => openStream(flooder, 'bogus')));
  const limited = answers.filter((a) => a.status === 429);
  assert.ok(limited.length > answers.length / 2, `only ${limited.length} of ${answers.length} limited`);
  assert.match(json(limited[0]).error, /Повторите через несколько секунд/);
  // Another address opens its channel as before.
  const owner = await ownerWithRoom('Вера');
  const s = await openStream(other, owner.token);
  s.close();
  assert.equal(s.status, 200);
});
