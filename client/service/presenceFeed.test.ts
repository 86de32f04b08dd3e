import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ServiceError } from './errors';
import { eventStreamReply, jsonReply, textReply } from '../testing/service/fakeFetch';
import { authSession, createTestRig } from '../testing/service/testRig';
import {
  FIRST_RETRY_MS,
  HEALTHY_STREAM_MS,
  LONGEST_RETRY_MS,
  POLL_INTERVAL_MS,
  PresenceFeed,
  SILENCE_LIMIT_MS,
  readPresenceRooms,
} from './presenceFeed';
import type { PresenceRoom } from './types';

const ANNA = { userId: 'u1', name: 'Аня', since: 100, self: false };
const ROOM_A: PresenceRoom = { roomId: 'a', since: 100, people: [ANNA] };

function feedRig() {
  const rig = createTestRig({ tokens: authSession('a') });
  const seen: string[] = [];
  const refused: ServiceError[] = [];
  const feed = new PresenceFeed(
    rig.api,
    {
      snapshot: (rooms) => seen.push(`snapshot ${JSON.stringify(rooms)}`),
      room: (room) => seen.push(`room ${JSON.stringify(room)}`),
      refused: (failure) => refused.push(failure),
    },
    () => undefined,
  );
  const paths = () => rig.net.requests.map((r) => `${r.method} ${r.url.replace(/^.*\/v1/, '')}`);
  return { ...rig, feed, seen, refused, paths };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the presence feed', () => {
  it('hands over the snapshot and each room as the events complete, split across chunks', async () => {
    const rig = feedRig();
    const line = eventStreamReply();
    rig.net.reply(line.reply);
    rig.feed.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(rig.net.requests[0]?.headers.get('Authorization')).toBe('Bearer access-a');
    const text =
      `event: snapshot\ndata: ${JSON.stringify({ rooms: [ROOM_A, { roomId: 'b', since: 0, people: [] }] })}\n\n` +
      ': keep-alive\n\n' +
      `event: room\ndata: ${JSON.stringify({ roomId: 'a', since: 0, people: [] })}\n\n`;
    for (const piece of [text.slice(0, 17), text.slice(17, 90), text.slice(90)]) {
      line.write(piece);
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(rig.seen).toEqual([
      `snapshot ${JSON.stringify([ROOM_A])}`,
      `room ${JSON.stringify({ roomId: 'a', since: 0, people: [] })}`,
    ]);
    rig.feed.stop();
  });

  it('opens the channel again after 1, 2, 4 … 30 s, and after 1 s once a channel lasted a minute', async () => {
    const rig = feedRig();
    const drops = Array.from({ length: 8 }, () => new TypeError('fetch failed'));
    rig.net.reply(...drops);
    rig.feed.start();
    await vi.advanceTimersByTimeAsync(0);
    const gaps: number[] = [];
    let last = 1;
    for (let waited = 0; rig.net.requests.length < 8; waited += 100) {
      await vi.advanceTimersByTimeAsync(100);
      if (rig.net.requests.length > last) {
        gaps.push(waited + 100);
        waited = -100;
        last = rig.net.requests.length;
      }
    }
    expect(gaps).toEqual([1000, 2000, 4000, 8000, 16000, LONGEST_RETRY_MS, LONGEST_RETRY_MS]);

    // A channel that stays a minute resets the pause.
    const line = eventStreamReply();
    rig.net.reply(line.reply);
    await vi.advanceTimersByTimeAsync(LONGEST_RETRY_MS);
    expect(rig.net.requests).toHaveLength(9);
    for (let t = 0; t < HEALTHY_STREAM_MS; t += 20_000) {
      line.write(': keep-alive\n\n');
      await vi.advanceTimersByTimeAsync(20_000);
    }
    rig.net.reply(new TypeError('fetch failed'));
    line.close();
    await vi.advanceTimersByTimeAsync(FIRST_RETRY_MS - 1);
    expect(rig.net.requests).toHaveLength(9);
    await vi.advanceTimersByTimeAsync(1);
    expect(rig.net.requests).toHaveLength(10);
    rig.feed.stop();
  });

  it('gives up a silent channel and opens a new one', async () => {
    const rig = feedRig();
    const quiet = eventStreamReply();
    const next = eventStreamReply();
    rig.net.reply(quiet.reply, next.reply);
    rig.feed.start();
    await vi.advanceTimersByTimeAsync(SILENCE_LIMIT_MS - 1);
    expect(rig.net.requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1 + FIRST_RETRY_MS);
    expect(rig.net.requests).toHaveLength(2);
    rig.feed.stop();
  });

  it("lets go of a silent channel's request: the connection it holds is closed", async () => {
    const rig = feedRig();
    // The server keeps the connection and sends nothing more after a first comment.
    const quiet = eventStreamReply();
    rig.net.reply(quiet.reply, eventStreamReply().reply);
    rig.feed.start();
    await vi.advanceTimersByTimeAsync(0);
    quiet.write(': hello\n\n');
    await vi.advanceTimersByTimeAsync(SILENCE_LIMIT_MS - 1);
    expect(rig.net.requests[0]?.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(rig.net.requests[0]?.signal?.aborted).toBe(true);
    await vi.advanceTimersByTimeAsync(FIRST_RETRY_MS);
    expect(rig.net.requests).toHaveLength(2);
    expect(rig.net.requests[1]?.signal?.aborted).toBe(false);
    rig.feed.stop();
  });

  it('renews the sign-in on 401 and reopens with the new token', async () => {
    const rig = feedRig();
    const line = eventStreamReply();
    rig.net.reply(textReply(401, ''), jsonReply(200, authSession('b')), line.reply);
    rig.feed.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(rig.paths()).toEqual(['GET /presence/stream', 'POST /session/refresh', 'GET /presence/stream']);
    expect(rig.net.requests[2]?.headers.get('Authorization')).toBe('Bearer access-b');
    rig.feed.stop();
  });

  it.each([
    ['the renewal is refused', [textReply(401, ''), jsonReply(401, { error: 'Вход отозван' })]],
    [
      'the channel refuses the renewed token',
      [textReply(401, ''), jsonReply(200, authSession('b')), textReply(403, '')],
    ],
  ])('stops for good when %s', async (_name, replies) => {
    const rig = feedRig();
    rig.net.reply(...replies);
    rig.feed.start();
    await vi.advanceTimersByTimeAsync(LONGEST_RETRY_MS * 2);
    expect(rig.net.requests).toHaveLength(replies.length);
    expect(rig.refused.map((failure) => failure.kind)).toEqual(['refused']);
  });

  it.each([
    ['the service has no channel (404)', jsonReply(404, { error: 'Не найдено' })],
    ['the answer is not a stream', jsonReply(200, { rooms: [] })],
  ])('asks for the snapshot every 10 s when %s', async (_name, answer) => {
    const rig = feedRig();
    rig.net.reply(answer, jsonReply(200, { rooms: [ROOM_A] }), jsonReply(500, {}), jsonReply(200, { rooms: [] }));
    rig.feed.start();
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 2);
    expect(rig.paths()).toEqual(['GET /presence/stream', 'GET /presence', 'GET /presence', 'GET /presence']);
    // The failed poll in the middle told nothing; the next one told the call ended.
    expect(rig.seen).toEqual([`snapshot ${JSON.stringify([ROOM_A])}`, 'snapshot []']);
    rig.feed.stop();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 3);
    expect(rig.net.requests).toHaveLength(4);
  });

  it('stops at once: the open channel is aborted and no retry follows', async () => {
    const rig = feedRig();
    const line = eventStreamReply();
    rig.net.reply(line.reply);
    rig.feed.start();
    await vi.advanceTimersByTimeAsync(0);
    rig.feed.stop();
    expect(rig.net.requests[0]?.signal?.aborted).toBe(true);
    await vi.advanceTimersByTimeAsync(LONGEST_RETRY_MS * 2);
    expect(rig.net.requests).toHaveLength(1);
    expect(rig.seen).toEqual([]);
  });
});

describe('presence records', () => {
  it('keeps readable rooms with people and leaves out what names nobody', () => {
    const answer = {
      rooms: [
        { roomId: 7, since: 5, people: [{ userId: 1, name: 'Боря', since: 5, self: true }, { name: 'без id' }] },
        { roomId: 'empty', since: 0, people: [] },
        { since: 5, people: [ANNA] },
        'not a room',
      ],
    };
    expect(readPresenceRooms(answer)).toEqual([
      { roomId: 7, since: 5, people: [{ userId: 1, name: 'Боря', since: 5, self: true }] },
    ]);
    expect(readPresenceRooms({ rooms: 'x' })).toEqual([]);
  });
});
