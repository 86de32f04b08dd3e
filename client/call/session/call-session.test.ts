import { afterEach, describe, expect, it, vi } from 'vitest';
import { asStream, FakeMediaStream, FakeTrack } from '../../testing/call/fake-media';
import { credentials, deferred, sessionFixture, START_MS, TURN_HOST } from '../../testing/call/session-fixture';
import {
  CONFERENCE_ANSWER_MS,
  HEALTH_PERIOD_MS,
  RECONNECT_AFTER_CLOSE_MS,
  RETRY_AFTER_FAILURE_MS,
} from './call-session';
import { ServiceError } from '../../service/errors';

afterEach(() => vi.useRealTimers());

describe('CallSession join and status texts', () => {
  it('fetches credentials, opens the socket and joins through the authorisation server', async () => {
    const f = sessionFixture();
    await f.session.connect('room-1');
    expect(f.api.callCredentials).toHaveBeenCalledWith('room-1');
    const conn = f.current();
    expect(conn.url).toBe('wss://tamsell.test/ws');
    expect(f.session.id).toBe(conn.id);
    conn.handshake();
    await vi.advanceTimersByTimeAsync(0);
    expect(conn.joins).toEqual([
      {
        group: 'tamsell/room-1',
        username: 'Аня',
        credentials: {
          type: 'authServer',
          authServer: 'https://tamsell.test/v1/galene/auth',
          location: 'https://tamsell.test/group/tamsell/room-1/',
          password: 'join-code',
        },
      },
    ]);
    conn.admit();
    expect(f.statuses).toEqual([['connected', undefined]]);
    expect(conn.requests).toEqual([{ '': ['audio', 'video', 'video-low'] }]);
  });

  it('fails connect with the service failure and leaves nothing running', async () => {
    const f = sessionFixture();
    f.api.callCredentials.mockRejectedValueOnce(new Error('Нет доступа к комнате'));
    await expect(f.session.connect('room-1')).rejects.toThrow('Нет доступа к комнате');
    expect(f.connections).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    { name: 'the server message', refuse: ['not authorised', 'Группа закрыта'], detail: 'Группа закрыта' },
    { name: 'the server error', refuse: ['not authorised', null], detail: 'not authorised' },
    { name: 'no words', refuse: [null, null], detail: 'the server refused the join' },
  ] as const)('a refused join with $name ends as refused and stops the session', async ({ refuse, detail }) => {
    const f = sessionFixture();
    await f.session.connect('room-1');
    const conn = f.current();
    conn.handshake();
    conn.refuse(refuse[0], refuse[1]);
    expect(f.statuses).toEqual([['ended', 'join-refused']]);
    expect(f.endings[0]?.detail).toBe(detail);
    expect(f.session.stopped).toBe(true);
    expect(conn.closed).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
    conn.socketClosed();
    f.network.dispatchEvent(new Event('offline'));
    expect(f.statuses).toHaveLength(1);
  });

  it.each([
    {
      name: 'an error object',
      failure: new Error('The authorisation server said 403 Forbidden'),
      detail: 'Error: The authorisation server said 403 Forbidden',
    },
    { name: 'anything else', failure: 'socket gone', detail: 'socket gone' },
  ])('a failed join request with $name ends the session without retrying', async ({ failure, detail }) => {
    const f = sessionFixture();
    await f.session.connect('room-1');
    const conn = f.current();
    conn.joinOutcome = () => Promise.reject(failure);
    conn.handshake();
    await vi.advanceTimersByTimeAsync(0);
    expect(f.statuses).toEqual([['ended', 'join-failed']]);
    expect(f.endings[0]?.detail).toBe(detail);
    expect(conn.closed).toBe(true);
    conn.socketClosed();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(f.connections).toHaveLength(1);
    expect(f.statuses).toHaveLength(1);
  });

  it.each([
    {
      name: 'the socket closed',
      lose: (f: ReturnType<typeof sessionFixture>) => f.current().socketClosed(),
      text: 'restoring',
    },
    {
      name: 'the computer went offline',
      lose: (f: ReturnType<typeof sessionFixture>) => f.network.dispatchEvent(new Event('offline')),
      text: 'offline',
    },
  ])('a join request cut off because $name reconnects instead of ending the call', async ({ lose, text }) => {
    const f = sessionFixture();
    await f.session.connect('room-1');
    const conn = f.current();
    const authorisation = deferred<void>();
    conn.joinOutcome = () => authorisation.promise;
    conn.handshake();
    lose(f);
    authorisation.reject(new Error('Connection is not open'));
    await vi.advanceTimersByTimeAsync(0);
    expect(f.statuses).toEqual([['reconnecting', text]]);
    expect(f.session.stopped).toBe(false);
    conn.socketClosed();
    await vi.advanceTimersByTimeAsync(RECONNECT_AFTER_CLOSE_MS);
    expect(f.connections).toHaveLength(2);
    f.current().handshake();
    f.current().admit();
    expect(f.statuses.at(-1)).toEqual(['connected', undefined]);
  });

  it('reports a connection error and a close as restoring the connection', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    conn.onerror?.(new Error('Socket error'));
    conn.socketClosed();
    expect(f.statuses.slice(1)).toEqual([
      ['reconnecting', 'restoring'],
      ['reconnecting', 'restoring'],
    ]);
    expect(f.participantLists.at(-1)).toEqual([]);
  });

  it('ends when the server takes the member out of the group, but not at a socket close', async () => {
    const cases = [
      { name: 'a leave with a message', message: 'removed by the owner', detail: 'removed by the owner' },
      { name: 'a leave without one', message: null, detail: 'the server took this member out of the group' },
    ];
    for (const c of cases) {
      const f = sessionFixture();
      const conn = await f.joined();
      conn.removed(c.message);
      await vi.advanceTimersByTimeAsync(0);
      expect(f.statuses.at(-1), c.name).toEqual(['ended', 'kicked']);
      expect(f.endings.at(-1)?.detail, c.name).toBe(c.detail);
      expect(f.participantLists.at(-1), c.name).toEqual([]);
      expect(conn.close, c.name).toHaveBeenCalled();
      expect(vi.getTimerCount(), c.name).toBe(0);
    }
    // A close reports "leave" too, then reconnects.
    const f = sessionFixture();
    (await f.joined()).socketClosed();
    await vi.advanceTimersByTimeAsync(0);
    expect(f.statuses.at(-1)).toEqual(['reconnecting', 'restoring']);
    expect(f.session.stopped).toBe(false);
  });

  it('leave reports an empty list before "ended" and nothing after the late socket close', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    conn.addUser(conn.id, 'Аня');
    const before = f.participantLists.length;
    await f.session.leave();
    expect(f.participantLists.slice(before)).toEqual([[]]);
    expect(f.statuses.at(-1)).toEqual(['ended', undefined]);
    const reported = f.statuses.length;
    conn.socketClosed();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(f.statuses).toHaveLength(reported);
    expect(f.session.stopped).toBe(true);
    expect(f.session.networkListenersInstalled).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a leave while the credentials are on their way opens nothing', async () => {
    const f = sessionFixture();
    const pending = deferred<ReturnType<typeof credentials>>();
    f.api.callCredentials.mockReturnValueOnce(pending.promise);
    const connecting = f.session.connect('room-1');
    await f.session.leave();
    pending.resolve(credentials({ turnExpiresAt: Math.floor(START_MS / 1000) + 600 }));
    await connecting;
    expect(f.connections).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('CallSession reconnection', () => {
  it('reconnects 1500 ms after a close with fresh credentials for the same room by its id, not by the group name', async () => {
    const f = sessionFixture();
    const first = await f.joined();
    first.socketClosed();
    expect(f.session.reconnecting).toBe(true);
    await vi.advanceTimersByTimeAsync(RECONNECT_AFTER_CLOSE_MS - 1);
    expect(f.connections).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(f.api.callCredentials).toHaveBeenLastCalledWith('room-1');
    expect(f.connections).toHaveLength(2);
    f.current().handshake();
    f.current().admit();
    expect(f.session.reconnecting).toBe(false);
    expect(f.statuses.at(-1)).toEqual(['connected', undefined]);
  });

  it('retries every 3000 ms while the credentials request fails', async () => {
    const f = sessionFixture();
    (await f.joined()).socketClosed();
    f.api.callCredentials.mockRejectedValue(new Error('Сервер недоступен'));
    await vi.advanceTimersByTimeAsync(RECONNECT_AFTER_CLOSE_MS);
    expect(f.api.callCredentials).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(RETRY_AFTER_FAILURE_MS - 1);
    expect(f.api.callCredentials).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(f.api.callCredentials).toHaveBeenCalledTimes(3);
    expect(f.session.reconnectInFlight).toBe(false);
    expect(f.statuses.at(-1)).toEqual(['reconnecting', 'restoring']);
    f.api.callCredentials.mockResolvedValue(credentials());
    await vi.advanceTimersByTimeAsync(RETRY_AFTER_FAILURE_MS);
    expect(f.connections).toHaveLength(2);
  });

  it.each([
    { name: 'access revoked (403)', failure: new ServiceError('refused', 'answered 403', 403), ends: true },
    { name: 'sign-in refused (401)', failure: new ServiceError('refused', 'answered 401', 401), ends: true },
    { name: 'no sign-in held', failure: new ServiceError('signed-out', 'no refresh token'), ends: true },
    { name: 'the room gone (404)', failure: new ServiceError('service-said', 'answered 404', 404), ends: true },
    { name: 'a server error (503)', failure: new ServiceError('server', 'answered 503', 503), ends: false },
    { name: 'a limit (429)', failure: new ServiceError('rate-limited', 'answered 429', 429), ends: false },
    { name: 'no network', failure: new ServiceError('network', 'no answer'), ends: false },
  ])('a reconnection refused by $name ends the call: $ends', async ({ failure, ends }) => {
    const f = sessionFixture();
    (await f.joined()).socketClosed();
    f.api.callCredentials.mockRejectedValue(failure);
    await vi.advanceTimersByTimeAsync(RECONNECT_AFTER_CLOSE_MS + 5 * RETRY_AFTER_FAILURE_MS);
    if (ends) {
      expect(f.statuses.at(-1)).toEqual(['ended', 'credentials-refused']);
      expect(f.api.callCredentials).toHaveBeenCalledTimes(2);
      expect(vi.getTimerCount()).toBe(0);
    } else {
      expect(f.statuses.at(-1)).toEqual(['reconnecting', 'restoring']);
      expect(f.api.callCredentials).toHaveBeenCalledTimes(7);
    }
  });

  it('keeps the offline text while offline, whatever closes meanwhile', async () => {
    const f = sessionFixture();
    const first = await f.joined();
    f.network.dispatchEvent(new Event('offline'));
    first.socketClosed();
    f.api.checkHealth.mockRejectedValue(new Error('no network'));
    await vi.advanceTimersByTimeAsync(RECONNECT_AFTER_CLOSE_MS);
    // The reconnection's new socket fails too while the computer is offline.
    f.current().onerror?.(new Error('Socket error'));
    f.current().socketClosed();
    const since = f.statuses.findIndex(([, reason]) => reason === 'offline');
    expect(f.statuses.slice(since).every(([status, reason]) => status === 'reconnecting' && reason === 'offline')).toBe(
      true,
    );
    expect(f.statuses.length - since).toBeGreaterThan(2);
    // Back online: the next trouble is worded as usual again.
    f.network.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(0);
    f.current().socketClosed();
    expect(f.statuses.at(-1)).toEqual(['reconnecting', 'restoring']);
  });

  it('goes offline with its own text and reconnects at once on "online"', async () => {
    const f = sessionFixture();
    const first = await f.joined();
    f.network.dispatchEvent(new Event('offline'));
    expect(f.statuses.at(-1)).toEqual(['reconnecting', 'offline']);
    expect(first.close).toHaveBeenCalled();
    first.socketClosed();
    f.network.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(0);
    expect(f.connections).toHaveLength(2);
    // The pending 1500 ms attempt was cancelled: no third connection follows.
    await vi.advanceTimersByTimeAsync(RECONNECT_AFTER_CLOSE_MS * 2);
    expect(f.connections).toHaveLength(2);
  });

  it('absorbs an "online" event while an attempt is in flight', async () => {
    const f = sessionFixture();
    (await f.joined()).socketClosed();
    const pending = deferred<ReturnType<typeof credentials>>();
    f.api.callCredentials.mockReturnValueOnce(pending.promise);
    await vi.advanceTimersByTimeAsync(RECONNECT_AFTER_CLOSE_MS);
    expect(f.session.reconnectInFlight).toBe(true);
    f.network.dispatchEvent(new Event('online'));
    f.network.dispatchEvent(new Event('online'));
    expect(f.api.callCredentials).toHaveBeenCalledTimes(2);
    pending.resolve(credentials());
    await vi.advanceTimersByTimeAsync(0);
    expect(f.connections).toHaveLength(2);
    expect(f.session.reconnectInFlight).toBe(false);
  });

  it('ignores "online" while connected and a late close of a replaced connection', async () => {
    const f = sessionFixture();
    const first = await f.joined();
    f.network.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(0);
    expect(f.connections).toHaveLength(1);
    f.network.dispatchEvent(new Event('offline'));
    f.network.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(0);
    const second = f.current();
    second.handshake();
    second.admit();
    first.socketClosed();
    await vi.advanceTimersByTimeAsync(RECONNECT_AFTER_CLOSE_MS * 2);
    expect(f.connections).toHaveLength(2);
    expect(f.statuses.at(-1)).toEqual(['connected', undefined]);
  });

  it('probes health every 5000 ms and reconnects when a probe fails', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    await vi.advanceTimersByTimeAsync(HEALTH_PERIOD_MS);
    expect(f.api.checkHealth).toHaveBeenCalledWith(2500);
    f.api.checkHealth.mockRejectedValue(new Error('Сервер недоступен'));
    await vi.advanceTimersByTimeAsync(HEALTH_PERIOD_MS);
    expect(f.statuses.at(-1)).toEqual(['reconnecting', 'restoring']);
    expect(conn.close).toHaveBeenCalledTimes(1);
    // Failing again while reconnecting changes neither the status nor the connection.
    const count = f.statuses.length;
    await vi.advanceTimersByTimeAsync(HEALTH_PERIOD_MS);
    expect(f.statuses).toHaveLength(count);
    expect(conn.close).toHaveBeenCalledTimes(1);
  });

  it.each([
    { serverAnswers: true, dropped: false },
    { serverAnswers: false, dropped: true },
  ])(
    'a failed probe while the conference server answers a ping: $serverAnswers',
    async ({ serverAnswers, dropped }) => {
      const f = sessionFixture();
      const conn = await f.joined();
      conn.serverAnswers = serverAnswers;
      f.api.checkHealth.mockRejectedValue(new Error('Сервер пока не отвечает.'));
      await vi.advanceTimersByTimeAsync(HEALTH_PERIOD_MS);
      expect(conn.answers).toHaveBeenCalledWith(CONFERENCE_ANSWER_MS);
      expect(conn.close).toHaveBeenCalledTimes(dropped ? 1 : 0);
      expect(f.statuses.at(-1)).toEqual(dropped ? ['reconnecting', 'restoring'] : ['connected', undefined]);
      expect(f.session.healthCheckInFlight).toBe(false);
    },
  );

  it('asks no ping of a connection that has not joined yet', async () => {
    const f = sessionFixture();
    await f.session.connect('room-1');
    const conn = f.current();
    conn.handshake();
    conn.serverAnswers = true;
    f.api.checkHealth.mockRejectedValue(new Error('Сервер пока не отвечает.'));
    await vi.advanceTimersByTimeAsync(HEALTH_PERIOD_MS);
    expect(conn.answers).not.toHaveBeenCalled();
    expect(conn.close).toHaveBeenCalledTimes(1);
  });

  it('runs one probe at a time even when it outlasts the period', async () => {
    const f = sessionFixture();
    await f.joined();
    const pending = deferred<void>();
    f.api.checkHealth.mockReturnValueOnce(pending.promise);
    await vi.advanceTimersByTimeAsync(HEALTH_PERIOD_MS);
    expect(f.session.healthCheckInFlight).toBe(true);
    await vi.advanceTimersByTimeAsync(HEALTH_PERIOD_MS * 2);
    expect(f.api.checkHealth).toHaveBeenCalledTimes(1);
    pending.resolve();
    await vi.advanceTimersByTimeAsync(HEALTH_PERIOD_MS);
    expect(f.session.healthCheckInFlight).toBe(false);
    expect(f.api.checkHealth).toHaveBeenCalledTimes(2);
  });
});

describe('CallSession TURN renewal', () => {
  const nowSeconds = Math.floor(START_MS / 1000);

  it.each([
    { name: 'an expiry of 0', expiresAt: 0 },
    { name: 'no expiry', expiresAt: undefined },
  ])('schedules nothing for $name', async ({ expiresAt }) => {
    const f = sessionFixture(credentials({ turnExpiresAt: expiresAt }));
    await f.session.connect('room-1');
    await vi.advanceTimersByTimeAsync(24 * 3600 * 1000);
    expect(f.api.callCredentials).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: 'expiring in 90 s renews after 60 s', lifetime: 90, delay: 60_000 },
    { name: 'expiring in 3 h renews after 1 h', lifetime: 3 * 3600, delay: 3600_000 },
    { name: 'already expired renews after 60 s', lifetime: -30, delay: 60_000 },
  ])('$name', async ({ lifetime, delay }) => {
    const f = sessionFixture(credentials({ turnExpiresAt: nowSeconds + lifetime }));
    await f.session.connect('room-1');
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(f.api.callCredentials).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    // The renewal asks for the room's credentials again: the membership is checked anew.
    expect(f.api.callCredentials).toHaveBeenCalledTimes(2);
    expect(f.api.callCredentials).toHaveBeenLastCalledWith('room-1');
  });

  it('replaces only our TURN entries of every stream, restarts ICE on each and reschedules', async () => {
    const f = sessionFixture(credentials({ turnExpiresAt: nowSeconds + 90 }));
    const conn = await f.joined();
    const stun = { urls: 'stun:galene.tamsell.test:1194' };
    conn.rtcConfiguration = { iceServers: [stun] };
    const camera = asStream(new FakeMediaStream([new FakeTrack('audio'), new FakeTrack('video')]));
    await f.session.publish('camera', camera, 'camera');
    const up = conn.up[0];
    const down = conn.offer('peer-1', 'camera');
    const closedDown = conn.offer('peer-2', 'camera');
    closedDown.close();
    expect(up?.fakePc.configuration.iceServers).toEqual([stun, ...(credentials().iceServers ?? [])]);
    expect(down.fakePc.configuration.iceServers).toEqual([stun, ...(credentials().iceServers ?? [])]);
    const fresh = [{ urls: [`turns:${TURN_HOST}:5349`], username: 'u2', credential: 'c2' }];
    f.api.callCredentials.mockResolvedValueOnce(
      credentials({ iceServers: fresh, turnExpiresAt: nowSeconds + 60 + 3 * 3600 }),
    );
    await vi.advanceTimersByTimeAsync(60_000);
    // Outgoing and incoming alike: new servers and an ICE restart (for an incoming stream
    // the conference client asks the server to renegotiate).
    for (const stream of [up, down]) {
      expect(stream?.fakePc.configuration.iceServers).toEqual([stun, ...fresh]);
      expect(stream?.fakePc.configuration.iceTransportPolicy).toBe('all');
      expect(stream?.iceRestarts).toBe(1);
    }
    expect(closedDown.iceRestarts).toBe(0);
    // Peer connections made from now on get the renewed servers.
    expect(conn.onpeerconnection?.()?.iceServers).toEqual([stun, ...fresh]);
    await vi.advanceTimersByTimeAsync(3600_000 - 1);
    expect(f.api.callCredentials).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(f.api.callCredentials).toHaveBeenCalledTimes(3);
  });

  it.each([
    { name: 'an unreachable service', failure: new ServiceError('network', 'no answer') },
    { name: 'a server error', failure: new ServiceError('server', 'answered 502', 502) },
    { name: 'a limit', failure: new ServiceError('rate-limited', 'answered 429', 429) },
  ])('logs a renewal failed by $name and tries again after 60 s', async ({ failure }) => {
    const f = sessionFixture(credentials({ turnExpiresAt: nowSeconds + 90 }));
    await f.joined();
    f.api.callCredentials.mockRejectedValueOnce(failure);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(f.log).toHaveBeenCalledWith('Unable to refresh TURN credentials:', failure);
    expect(f.session.stopped).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(f.api.callCredentials).toHaveBeenCalledTimes(3);
    await f.session.leave();
    expect(vi.getTimerCount()).toBe(0);
  });

  // A member the owner shut out keeps its connection (and the TURN relay) until the next
  // renewal at the latest: the service refuses the room's credentials, and the call ends.
  it.each([
    { name: 'access revoked (403)', failure: new ServiceError('refused', 'answered 403', 403) },
    { name: 'sign-in refused (401)', failure: new ServiceError('refused', 'answered 401', 401) },
    { name: 'the room gone (404)', failure: new ServiceError('service-said', 'answered 404', 404) },
  ])('a renewal refused for $name ends the call with the reason', async ({ failure }) => {
    const f = sessionFixture(credentials({ turnExpiresAt: nowSeconds + 90 }));
    const conn = await f.joined();
    f.api.callCredentials.mockRejectedValueOnce(failure);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(f.statuses.at(-1)).toEqual(['ended', 'credentials-refused']);
    expect(f.participantLists.at(-1)).toEqual([]);
    expect(conn.closed).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });
});
