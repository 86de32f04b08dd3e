// Presence over HTTP: the heartbeat and its end, the snapshot, and the push channel with
// every way a presence or a channel ends (leave, logout, revoked user, removed member).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { connect } from 'node:net';
import { openEventStream } from './event_stream.mjs';
import { activate, call, cli, enc, makeWorld, startService } from './service.mjs';

let world;
let main;
const f = {};

const as = (who, method, path, body) => call(main.url, method, path, { token: who.accessToken, body });
const presencePath = (room) => `/v1/rooms/${enc(room)}/presence`;
const stream = (who) => openEventStream(main.url + '/v1/presence/stream', who.accessToken);
const names = (room) => room.people.map((p) => p.name);
// The names of people who joined within the same second come by name: compare them as a set.
const nameSet = (room) => names(room).sort();
const closes = (s, ms = 5000) =>
  Promise.race([
    s.ended,
    new Promise((_, reject) => setTimeout(() => reject(new Error(`the stream stayed open for ${ms} ms`)), ms)),
  ]);

async function member(owner, room, name) {
  const invitation = (await as(owner, 'POST', '/v1/invitations', { roomId: room })).json;
  return activate(main.url, invitation.code, name);
}

before(async () => {
  world = makeWorld();
  main = await startService(world);
  f.A = await activate(main.url, cli(world, 'invite-owner'), 'Анна');
  f.B = await activate(main.url, cli(world, 'invite-owner'), 'Борис');
  f.R1 = (await as(f.A, 'POST', '/v1/rooms', { name: 'Кухня' })).json.room.id;
  f.R2 = (await as(f.B, 'POST', '/v1/rooms', { name: 'Гараж' })).json.room.id;
  f.G = await member(f.A, f.R1, 'Гоша');
});
after(() => world?.cleanup());

describe('presence endpoints', () => {
  test('heartbeat and leave: answers and errors', async () => {
    const noAccess = await as(f.G, 'GET', `/v1/rooms/${enc(f.R2)}/members`);
    assert.equal(noAccess.status, 403);
    const cases = [
      ['a member joins', f.G, 'PUT', presencePath(f.R1), 200, { heartbeatSeconds: 15, expiresInSeconds: 45 }],
      ['and refreshes', f.G, 'PUT', presencePath(f.R1), 200, { heartbeatSeconds: 15, expiresInSeconds: 45 }],
      ['a non-member gets what any room they cannot see gives', f.G, 'PUT', presencePath(f.R2), 403, noAccess.json],
      ['an unknown room', f.G, 'PUT', presencePath('no-such-room'), 404, { error: 'Комната не найдена.' }],
      ['without a token', {}, 'PUT', presencePath(f.R1), 401, { error: 'Срок входа закончился. Войдите снова.' }],
      ['another method', f.G, 'POST', presencePath(f.R1), 405, undefined],
      ['a non-member cannot end it either', f.B, 'DELETE', presencePath(f.R1), 403, noAccess.json],
      ['leave', f.G, 'DELETE', presencePath(f.R1), 204, undefined],
      ['leave again', f.G, 'DELETE', presencePath(f.R1), 204, undefined],
      ['the snapshot without a token', {}, 'GET', '/v1/presence', 401, undefined],
    ];
    for (const [name, who, method, path, status, body] of cases) {
      const r = await call(main.url, method, path, {
        token: who.accessToken,
        body: method === 'POST' ? {} : undefined,
      });
      assert.equal(r.status, status, name);
      if (body !== undefined) assert.deepEqual(r.json, body, name);
      if (status >= 400) assert.equal(typeof r.json.error, 'string', name);
    }
    assert.deepEqual((await as(f.G, 'GET', '/v1/presence')).json, { rooms: [] });
  });

  test('the snapshot lists the rooms the caller can see, people by since, self marked', async () => {
    const started = Math.floor(Date.now() / 1000);
    assert.equal((await as(f.G, 'PUT', presencePath(f.R1))).status, 200);
    assert.equal((await as(f.A, 'PUT', presencePath(f.R1))).status, 200);
    assert.equal((await as(f.B, 'PUT', presencePath(f.R2))).status, 200);
    const seenByA = (await as(f.A, 'GET', '/v1/presence')).json;
    assert.equal(seenByA.rooms.length, 1);
    const [room] = seenByA.rooms;
    assert.equal(room.roomId, f.R1);
    assert.ok(room.since >= started && room.since <= started + 2);
    assert.equal(room.since, room.people[0].since);
    // Same second: by name, Анна before Гоша; or Гоша first when the second changed between.
    const expected = room.people[0].since < room.people[1].since ? ['Гоша', 'Анна'] : ['Анна', 'Гоша'];
    assert.deepEqual(names(room), expected);
    const anna = room.people.find((p) => p.name === 'Анна');
    const gosha = room.people.find((p) => p.name === 'Гоша');
    assert.deepEqual(anna, { userId: f.A.user.id, name: 'Анна', since: anna.since, self: true });
    assert.equal(gosha.self, false);
    assert.deepEqual(
      (await as(f.B, 'GET', '/v1/presence')).json.rooms.map((r) => r.roomId),
      [f.R2],
    );

    // A second device of Гоша: still listed once.
    const goshaAgain = (
      await call(main.url, 'POST', '/v1/session/refresh', { body: { refreshToken: f.G.refreshToken } })
    ).json;
    const phone = await activate(
      main.url,
      (await as(f.A, 'POST', '/v1/invitations', { roomId: f.R1 })).json.code,
      'Гоша',
    );
    assert.equal((await as(phone, 'PUT', presencePath(f.R1))).status, 200);
    assert.equal((await as(goshaAgain, 'PUT', presencePath(f.R1))).status, 200);
    assert.equal((await as(f.A, 'GET', '/v1/presence')).json.rooms[0].people.length, 3); // another user named Гоша
    f.G = goshaAgain;
    for (const who of [f.A, f.B, f.G, phone])
      for (const room of [f.R1, f.R2]) await as(who, 'DELETE', presencePath(room));
    assert.deepEqual((await as(f.A, 'GET', '/v1/presence')).json, { rooms: [] });
  });
});

describe('the push channel', () => {
  test('opens with the snapshot and pushes each change of a room the caller is in', async () => {
    assert.equal((await as(f.A, 'PUT', presencePath(f.R1))).status, 200);
    const s = await stream(f.G);
    const outsider = await stream(f.B);
    try {
      assert.equal(s.status, 200);
      assert.match(s.headers.get('content-type'), /^text\/event-stream/);
      assert.equal(s.headers.get('cache-control'), 'no-store');
      assert.equal(s.headers.get('x-accel-buffering'), 'no');
      const first = await s.nextEvent();
      assert.equal(first.event, 'snapshot');
      assert.deepEqual(first.data, (await as(f.G, 'GET', '/v1/presence')).json);
      assert.deepEqual(names(first.data.rooms[0]), ['Анна']);
      assert.deepEqual((await outsider.nextEvent()).data, { rooms: [] });

      assert.equal((await as(f.G, 'PUT', presencePath(f.R1))).status, 200);
      const joined = await s.nextEvent();
      assert.equal(joined.event, 'room');
      assert.equal(joined.data.roomId, f.R1);
      assert.deepEqual(
        joined.data.people.map((p) => [p.name, p.self]),
        [
          ['Анна', false],
          ['Гоша', true],
        ],
      );
      // A heartbeat changes nothing anyone sees: no event.
      assert.equal((await as(f.G, 'PUT', presencePath(f.R1))).status, 200);
      assert.equal((await as(f.A, 'DELETE', presencePath(f.R1))).status, 204);
      assert.deepEqual(names((await s.nextEvent()).data), ['Гоша']);
      assert.equal((await as(f.G, 'DELETE', presencePath(f.R1))).status, 204);
      assert.deepEqual((await s.nextEvent()).data, { roomId: f.R1, since: 0, people: [] });

      // Nothing of room 1 reached the outsider: their first event is their own room's.
      assert.equal((await as(f.B, 'PUT', presencePath(f.R2))).status, 200);
      assert.equal((await outsider.nextEvent()).data.roomId, f.R2);
      assert.equal((await as(f.B, 'DELETE', presencePath(f.R2))).status, 204);
    } finally {
      s.close();
      outsider.close();
    }
  });

  test('an HTTP/1.0 peer gets the events as bare bytes, the stream ending with the connection', async () => {
    const socket = connect(main.port, '127.0.0.1');
    let received = '';
    socket.setEncoding('utf8');
    socket.on('data', (text) => (received += text));
    socket.write(`GET /v1/presence/stream HTTP/1.0\r\nAuthorization: Bearer ${f.A.accessToken}\r\n\r\n`);
    const until = async (pattern) => {
      for (let i = 0; i < 100 && !pattern.test(received); i++) await new Promise((r) => setTimeout(r, 50));
      assert.match(received, pattern);
    };
    await until(/event: snapshot\ndata: \{"rooms":\[\]\}\n\n$/);
    assert.match(received, /^HTTP\/1\.0 200 OK\r\n/);
    assert.doesNotMatch(received, /transfer-encoding/i);
    assert.equal((await as(f.A, 'PUT', presencePath(f.R1))).status, 200);
    await until(/\n\nevent: room\ndata: [^\n]+\n\n$/);
    const event = JSON.parse(/data: ([^\n]+)\n\n$/.exec(received)[1]);
    assert.equal(event.roomId, f.R1);
    assert.deepEqual(names(event), ['Анна']);
    assert.equal((await as(f.A, 'DELETE', presencePath(f.R1))).status, 204);
    socket.destroy();
  });

  test('without a valid token there is no stream, only the error', async () => {
    const r = await call(main.url, 'GET', '/v1/presence/stream', { token: 'x'.repeat(43) });
    assert.equal(r.status, 401);
    assert.equal(r.json.error, 'Срок входа закончился. Войдите снова.');
  });

  test('logout ends the sign-in: its stream closes and its presence ends for the others', async () => {
    const leaving = await member(f.A, f.R1, 'Лена');
    const mine = await stream(leaving);
    const watcher = await stream(f.A);
    await mine.nextEvent();
    await watcher.nextEvent();
    assert.equal((await as(leaving, 'PUT', presencePath(f.R1))).status, 200);
    assert.deepEqual(names((await watcher.nextEvent()).data), ['Лена']);
    const out = await call(main.url, 'POST', '/v1/session/logout', {
      token: leaving.accessToken,
      body: { refreshToken: leaving.refreshToken },
    });
    assert.equal(out.status, 204);
    await closes(mine);
    assert.deepEqual((await watcher.nextEvent()).data.people, []);
    watcher.close();
  });

  test('a revoked user loses stream and presence; a removed member hears the room end, then nothing', async () => {
    const revoked = await member(f.A, f.R1, 'Рома');
    const removed = await member(f.A, f.R1, 'Рита');
    const [revokedStream, removedStream, watcher] = [await stream(revoked), await stream(removed), await stream(f.A)];
    for (const s of [revokedStream, removedStream, watcher]) assert.equal((await s.nextEvent()).event, 'snapshot');
    assert.equal((await as(revoked, 'PUT', presencePath(f.R1))).status, 200);
    assert.equal((await as(removed, 'PUT', presencePath(f.R1))).status, 200);
    await watcher.nextEvent();
    assert.deepEqual(nameSet((await watcher.nextEvent()).data), ['Рита', 'Рома']);
    await removedStream.nextEvent();
    await removedStream.nextEvent();

    assert.equal((await as(f.A, 'DELETE', `/v1/users/${enc(revoked.user.id)}`)).status, 204);
    await closes(revokedStream);
    assert.deepEqual(names((await watcher.nextEvent()).data), ['Рита']);
    assert.deepEqual(names((await removedStream.nextEvent()).data), ['Рита']);

    assert.equal((await as(f.A, 'DELETE', `/v1/rooms/${enc(f.R1)}/members/${enc(removed.user.id)}`)).status, 204);
    assert.deepEqual((await removedStream.nextEvent()).data, { roomId: f.R1, since: 0, people: [] });
    assert.deepEqual((await watcher.nextEvent()).data.people, []);
    assert.equal((await as(f.A, 'PUT', presencePath(f.R1))).status, 200);
    assert.deepEqual(names((await watcher.nextEvent()).data), ['Анна']);
    // The removed member's stream stays open but hears nothing more of the room.
    await assert.rejects(removedStream.nextEvent(500), /nothing on the stream/);
    assert.equal((await as(f.A, 'DELETE', presencePath(f.R1))).status, 204);
    for (const s of [removedStream, watcher]) s.close();
  });

  test('a room joined while the stream is open starts reaching it', async () => {
    const newcomer = await activate(main.url, cli(world, 'invite-owner'), 'Нина');
    const s = await stream(newcomer);
    assert.deepEqual((await s.nextEvent()).data, { rooms: [] });
    assert.equal((await as(f.A, 'PUT', presencePath(f.R1))).status, 200);
    const invitation = (await as(f.A, 'POST', '/v1/invitations', { roomId: f.R1 })).json;
    assert.equal((await as(newcomer, 'POST', '/v1/invitations/redeem', { code: invitation.code })).status, 200);
    assert.deepEqual(names((await s.nextEvent()).data), ['Анна']);
    assert.equal((await as(f.A, 'DELETE', presencePath(f.R1))).status, 204);
    assert.deepEqual((await s.nextEvent()).data.people, []);
    s.close();
  });
});

describe('a reader that stops reading', () => {
  test('is dropped once its backlog grows too big, while a live reader keeps everything', async () => {
    // A full room with long names makes each event large (some 8 KB), so a few hundred
    // changes overflow the socket buffers and then the service's own backlog.
    const owner = await activate(main.url, cli(world, 'invite-owner'), 'Я'.repeat(40));
    const room = (await as(owner, 'POST', '/v1/rooms', { name: 'Зал' })).json.room.id;
    const people = [];
    for (let i = 0; i < 48; i++)
      people.push(await member(owner, room, `${'Ж'.repeat(36)}${String(i).padStart(4, '0')}`));
    for (const who of people) assert.equal((await as(who, 'PUT', presencePath(room))).status, 200);

    const stalled = connect(main.port, '127.0.0.1');
    await new Promise((resolve) => stalled.once('connect', resolve));
    stalled.write(`GET /v1/presence/stream HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ${owner.accessToken}\r\n\r\n`);
    stalled.pause();
    const live = await stream(owner);
    await live.nextEvent();

    const changes = 600;
    for (let i = 0; i < changes; i++)
      assert.equal((await as(owner, i % 2 ? 'DELETE' : 'PUT', presencePath(room))).status, i % 2 ? 204 : 200);
    let heard = 0;
    while (heard < changes) {
      assert.equal((await live.nextEvent()).event, 'room');
      heard++;
    }

    // Read what the stalled connection was sent: far less than everything, then its end
    // (no closing chunk: it was cut, not closed in order).
    let received = '';
    stalled.setEncoding('utf8');
    stalled.on('data', (text) => (received += text));
    stalled.resume();
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the stalled stream was never dropped')), 10_000);
      stalled.once('close', () => {
        clearTimeout(timer);
        resolve();
      });
    });
    assert.match(received, /^HTTP\/1\.1 200/);
    // The connection ends with its stream: no client may pool it for a next request.
    assert.match(received.slice(0, received.indexOf('\r\n\r\n')), /\r\nConnection: close\r\n/i);
    const events = received.split('event: room').length - 1;
    assert.ok(events < changes, `${events} events reached the stalled reader`);
    assert.ok(!received.endsWith('0\r\n\r\n'));
    assert.equal((await as(owner, 'GET', '/v1/presence')).status, 200);
    live.close();
    for (const who of people) await as(who, 'DELETE', presencePath(room));
  });
});
