// How many presence push channels the service holds: a few per sign-in, the rest refused
// with 429 in the one error shape, and all of them together at most half the connections,
// so that a member opening channels in a loop leaves the other routes and members served.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openEventStream } from './event_stream.mjs';
import { activate, call, cli, makeWorld, startService } from './service.mjs';

let world;
before(() => {
  world = makeWorld();
});
after(() => world?.cleanup());

const open = (base, who) => openEventStream(base + '/v1/presence/stream', who.accessToken);
const perSignIn = 3;

test('a sign-in holds three channels; the fourth is refused with a Russian text until one closes', async () => {
  const main = await startService(world);
  const anna = await activate(main.url, cli(world, 'invite-owner'), 'Анна');
  const boris = await activate(main.url, cli(world, 'invite-owner'), 'Борис');
  const held = [];
  for (let i = 0; i < perSignIn; i++) {
    const s = await open(main.url, anna);
    assert.equal(s.status, 200);
    held.push(s);
  }
  const extra = await open(main.url, anna);
  extra.close();
  assert.equal(extra.status, 429);
  const refused = await call(main.url, 'GET', '/v1/presence/stream', { token: anna.accessToken });
  assert.equal(refused.status, 429);
  assert.match(refused.headers.get('content-type'), /^application\/json/);
  assert.match(refused.json.error, /слишком много подключений/i);
  assert.ok(Number(refused.headers.get('retry-after')) > 0);

  const other = await open(main.url, boris);
  assert.equal(other.status, 200);
  assert.equal((await other.next()).event, 'snapshot');
  other.close();
  assert.equal((await call(main.url, 'GET', '/v1/rooms', { token: anna.accessToken })).status, 200);

  held.shift().close();
  let again;
  for (let i = 0; i < 50; i++) {
    again = await open(main.url, anna);
    if (again.status === 200) break;
    again.close();
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(again.status, 200);
  again.close();
  for (const s of held) s.close();
});

test('channels of many members take half the connections at most; the other routes keep the rest', async () => {
  // 100 descriptors: 36 connections, so 18 channels at most.
  const small = await startService(world, {}, 'small', { maxFiles: 100 });
  const members = [];
  for (let i = 0; i < 7; i++) members.push(await activate(small.url, cli(world, 'invite-owner', {}, []), `Гость ${i}`));
  const held = [];
  let refused;
  for (const m of members) {
    for (let i = 0; i < perSignIn && !refused; i++) {
      const s = await open(small.url, m);
      if (s.status === 429) {
        refused = m;
        s.close();
      } else {
        assert.equal(s.status, 200);
        held.push(s);
      }
    }
  }
  assert.equal(held.length, 18);
  const body = await call(small.url, 'GET', '/v1/presence/stream', { token: refused.accessToken });
  assert.equal(body.status, 429);
  assert.match(body.json.error, /перегружен/);
  assert.equal((await call(small.url, 'GET', '/healthz')).status, 200);
  assert.equal(
    (await call(small.url, 'GET', '/v1/calls/turn-credentials', { token: refused.accessToken })).status,
    200,
  );
  for (const s of held) s.close();
});
