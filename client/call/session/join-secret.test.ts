import { afterEach, describe, expect, it, vi } from 'vitest';
import { credentials, deferred, sessionFixture } from '../../testing/call/session-fixture';
import type { AuthServerJoin, JoinCredentials } from './conference-ports';
import { RECONNECT_AFTER_CLOSE_MS } from './call-session';

afterEach(() => vi.useRealTimers());

// The session asks the authorisation server as soon as the credentials are in, while the
// socket opens and shakes hands; the join presents what it answered.
function askedFixture() {
  const answers: ReturnType<typeof deferred<JoinCredentials>>[] = [];
  const asked: { join: AuthServerJoin; username: string | null | undefined }[] = [];
  const f = sessionFixture(credentials(), (connection) => {
    connection.joinCredentials = (join, username) => {
      asked.push({ join, username });
      const answer = deferred<JoinCredentials>();
      answers.push(answer);
      return answer.promise;
    };
  });
  return { f, asked, answers };
}

const TOKEN: JoinCredentials = { type: 'token', token: 'jwt' };

describe('CallSession asks the authorisation server before the handshake', () => {
  it.each([
    { name: 'the token comes before the handshake', tokenFirst: true },
    { name: 'the handshake comes before the token', tokenFirst: false },
  ])('$name: the join presents the token once both are there', async ({ tokenFirst }) => {
    const { f, asked, answers } = askedFixture();
    await f.session.connect('room-1');
    // Asked with the socket still opening.
    expect(asked).toEqual([
      {
        join: {
          type: 'authServer',
          authServer: 'https://tamsell.test/v1/galene/auth',
          location: 'https://tamsell.test/group/tamsell/room-1/',
          password: 'join-code',
        },
        username: 'Аня',
      },
    ]);
    const conn = f.current();
    for (const step of tokenFirst ? ['token', 'handshake'] : ['handshake', 'token']) {
      expect(conn.joins).toEqual([]);
      if (step === 'token') answers[0]?.resolve(TOKEN);
      else conn.handshake();
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(conn.joins).toEqual([{ group: 'tamsell/room-1', username: 'Аня', credentials: TOKEN }]);
    conn.admit();
    expect(f.statuses).toEqual([['connected', undefined]]);
  });

  it("a refusal of the authorisation server is the join's failure, told after the handshake", async () => {
    const { f, answers } = askedFixture();
    await f.session.connect('room-1');
    answers[0]?.reject(new Error('The authorisation server said 403 Forbidden'));
    await vi.advanceTimersByTimeAsync(0);
    // Nothing is told while the connection is still shaking hands.
    expect(f.statuses).toEqual([]);
    const conn = f.current();
    conn.handshake();
    await vi.advanceTimersByTimeAsync(0);
    expect(f.statuses).toEqual([['ended', 'join-failed']]);
    expect(f.endings[0]?.detail).toBe('Error: The authorisation server said 403 Forbidden');
    expect(conn.joins).toEqual([]);
    expect(conn.closed).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a connection lost before its handshake drops its token; the next one asks anew', async () => {
    const { f, asked, answers } = askedFixture();
    f.api.callCredentials
      .mockResolvedValueOnce(credentials())
      .mockResolvedValueOnce(credentials({ joinCode: 'second' }));
    await f.session.connect('room-1');
    const first = f.current();
    first.socketClosed();
    answers[0]?.reject(new TypeError('Failed to fetch'));
    await vi.advanceTimersByTimeAsync(RECONNECT_AFTER_CLOSE_MS);
    expect(f.statuses).toEqual([['reconnecting', 'restoring']]);
    expect(asked.map((a) => a.join.password)).toEqual(['join-code', 'second']);
    const second = f.current();
    expect(second).not.toBe(first);
    answers[1]?.resolve(TOKEN);
    second.handshake();
    await vi.advanceTimersByTimeAsync(0);
    expect(first.joins).toEqual([]);
    expect(second.joins.map((j) => j.credentials)).toEqual([TOKEN]);
  });

  it('a leave before the token comes sends no join', async () => {
    const { f, answers } = askedFixture();
    await f.session.connect('room-1');
    const conn = f.current();
    conn.handshake();
    await f.session.leave();
    answers[0]?.resolve(TOKEN);
    await vi.advanceTimersByTimeAsync(0);
    expect(conn.joins).toEqual([]);
    expect(f.statuses).toEqual([['ended', undefined]]);
  });
});
