// The presence push channel through the real nginx: the events of another member's heartbeat
// and leave reach an open stream as they happen (nothing buffered on the way), with the
// stream's headers intact.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openEventStream } from '../../server/tests/http/event_stream.mjs';
import { api, memberOf, ownerWithRoom, stack } from './lib/stack.mjs';

describe('presence through nginx', () => {
  test("another member's heartbeat and leave reach the open stream", async () => {
    const owner = await ownerWithRoom('Анна');
    const guest = await memberOf(owner, 'Гоша');
    const path = `/v1/rooms/${encodeURIComponent(owner.room.id)}/presence`;
    const s = await openEventStream(stack.origin + '/v1/presence/stream', owner.token);
    try {
      assert.equal(s.status, 200);
      assert.match(s.headers.get('content-type'), /^text\/event-stream/);
      assert.equal(s.headers.get('cache-control'), 'no-store');
      const first = await s.nextEvent();
      assert.equal(first.event, 'snapshot');
      assert.deepEqual(first.data, { rooms: [] });

      const joined = await api('PUT', path, { token: guest.token });
      assert.equal(joined.status, 200);
      assert.deepEqual(joined.body, { heartbeatSeconds: 15, expiresInSeconds: 45 });
      const event = await s.nextEvent(5000);
      assert.equal(event.event, 'room');
      assert.equal(event.data.roomId, owner.room.id);
      assert.deepEqual(
        event.data.people.map((p) => [p.userId, p.name, p.self]),
        [[guest.user.id, 'Гоша', false]],
      );
      assert.equal(event.data.since, event.data.people[0].since);

      assert.equal((await api('DELETE', path, { token: guest.token })).status, 204);
      assert.deepEqual((await s.nextEvent(5000)).data, { roomId: owner.room.id, since: 0, people: [] });
    } finally {
      s.close();
    }
  });

  test('the snapshot answers through the normal API route', async () => {
    const owner = await ownerWithRoom('Борис');
    const path = `/v1/rooms/${encodeURIComponent(owner.room.id)}/presence`;
    assert.equal((await api('PUT', path, { token: owner.token })).status, 200);
    const r = await api('GET', '/v1/presence', { token: owner.token });
    assert.equal(r.status, 200);
    assert.deepEqual(
      r.body.rooms.map((room) => [room.roomId, room.people.map((p) => p.self)]),
      [[owner.room.id, [true]]],
    );
    assert.equal((await api('DELETE', path, { token: owner.token })).status, 204);
  });
});
