// The presence rules that take time: the push channel's keep-alive comment and its end when
// the access token runs out, and a presence whose heartbeats stopped (a crashed program).
// The cases run side by side, each on its own instance.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openEventStream } from './event_stream.mjs';
import { activate, call, cli, enc, makeWorld, startService } from './service.mjs';

let world;
before(() => {
  world = makeWorld();
});
after(() => world?.cleanup());

async function ownerWithRoom(service, name) {
  const owner = await activate(service.url, cli(world, 'invite-owner'), name);
  const r = await call(service.url, 'POST', '/v1/rooms', { token: owner.accessToken, body: { name: 'Кухня' } });
  return { ...owner, room: r.json.room.id };
}

describe('presence over time', { concurrency: true }, () => {
  test('the stream says keep-alive after 20 s of silence and closes when its token runs out', async () => {
    const service = await startService(world, { access_ttl: 24 }, 'short-token');
    const owner = await ownerWithRoom(service, 'Анна');
    const s = await openEventStream(service.url + '/v1/presence/stream', owner.accessToken);
    const opened = Date.now();
    assert.equal((await s.next()).event, 'snapshot');
    const quiet = await s.next(25_000);
    assert.deepEqual(quiet, { comment: 'keep-alive' });
    const after = (Date.now() - opened) / 1000;
    assert.ok(after >= 19.5 && after < 23, `keep-alive after ${after} s`);
    await assert.rejects(s.next(10_000), /ended/);
    const lived = (s.endedAt() - opened) / 1000;
    assert.ok(lived >= 22 && lived < 27, `closed after ${lived} s`);
  });

  test('a presence without heartbeats ends after 45 s and the others are told', async () => {
    const service = await startService(world, {}, 'expiry');
    const owner = await ownerWithRoom(service, 'Борис');
    const path = `/v1/rooms/${enc(owner.room)}/presence`;
    assert.equal((await call(service.url, 'PUT', path, { token: owner.accessToken })).status, 200);
    const joined = Date.now();
    const s = await openEventStream(service.url + '/v1/presence/stream', owner.accessToken);
    assert.equal((await s.nextEvent()).data.rooms.length, 1);
    const ended = await s.nextEvent(60_000);
    const after = (Date.now() - joined) / 1000;
    assert.deepEqual(ended.data, { roomId: owner.room, since: 0, people: [] });
    assert.ok(after >= 44 && after < 48, `ended after ${after} s`);
    const snapshot = await call(service.url, 'GET', '/v1/presence', { token: owner.accessToken });
    assert.deepEqual(snapshot.json, { rooms: [] });
    s.close();
  });
});
