import { afterEach, describe, expect, it, vi } from 'vitest';
import { joinRoom, leaveCall } from './join-leave';
import { startScreenShare } from './media/screen-share';
import { asStream, FakeMediaStream, FakeTrack } from '../testing/call/fake-media';
import { mediaFixture } from '../testing/call/media-fixture';
import { deferred } from '../testing/call/session-fixture';
import type { CallReports } from './join-leave';
import type { CallError, ServerNotice } from './outcome';
import { ServiceError } from '../service/errors';
import { LEAVE_WAIT_MS } from './presence/presence-report';

afterEach(() => vi.useRealTimers());

/** What the call told the view after the join: its own end and the server's words. */
function recorder() {
  const ended: CallError[] = [];
  const notices: ServerNotice[] = [];
  const reports: CallReports = { ended: (reason) => ended.push(reason), notice: (notice) => notices.push(notice) };
  return { ended, notices, reports };
}

describe('joinRoom', () => {
  it('shows "connecting" at once, captures both kinds and publishes them as "camera"', async () => {
    const f = mediaFixture();
    f.state.micEnabled = false;
    const joining = joinRoom(f.state, f.side, f.deps, f.room, recorder().reports);
    expect([f.state.callStatus, f.state.callStatusReason]).toEqual(['reconnecting', 'connecting']);
    await expect(joining).resolves.toEqual({ left: [] });
    expect(f.api.callCredentials).toHaveBeenCalledWith('room-1');
    const constraints = f.getUserMedia.mock.calls[0]?.[0];
    expect(constraints?.audio).toMatchObject({ echoCancellation: true, noiseSuppression: true, autoGainControl: true });
    expect(constraints?.video).toMatchObject({
      width: { ideal: 1280 },
      height: { ideal: 720 },
      frameRate: { ideal: 24, max: 30 },
    });
    expect(f.state.localStream?.getAudioTracks()[0]?.enabled).toBe(false);
    expect(f.state.localStream?.getVideoTracks()[0]?.enabled).toBe(true);
    expect(f.enumerateDevices).toHaveBeenCalled();
    const conn = f.connections[0];
    conn?.handshake();
    conn?.admit();
    expect(f.state.callStatus).toBe('connected');
    expect(f.state.callStatusReason).toBeNull();
    expect(conn?.up.map((s) => s.localId)).toEqual(['camera']);
    // The others learn at once that this member's microphone is off.
    expect(conn?.userActions).toEqual([
      { kind: 'setdata', dest: conn?.id, value: { camera: true, microphone: false } },
    ]);
  });

  // Many desktops have no camera, and a camera held by another program must not keep
  // anyone out: the join takes what exists and says what it left out.
  it.each([
    { name: 'both there', kinds: ['audio', 'video'], failures: {}, sent: ['audio', 'video'], left: [] },
    { name: 'no camera', kinds: ['audio'], failures: {}, sent: ['audio'], left: [['device-missing', 'camera']] },
    {
      name: 'no microphone',
      kinds: ['video'],
      failures: {},
      sent: ['video'],
      left: [['device-missing', 'microphone']],
    },
    {
      name: 'neither (listen only)',
      kinds: [],
      failures: {},
      sent: [],
      left: [
        ['device-missing', 'microphone'],
        ['device-missing', 'camera'],
      ],
    },
    {
      name: 'a camera held by another program',
      kinds: ['audio', 'video'],
      failures: { video: 'NotReadableError' },
      sent: ['audio'],
      left: [['device-busy', 'camera']],
    },
    {
      name: 'a refused microphone',
      kinds: ['audio', 'video'],
      failures: { audio: 'NotAllowedError' },
      sent: ['video'],
      left: [['device-refused', 'microphone']],
    },
    {
      name: 'a camera that cannot meet the constraints',
      kinds: ['audio', 'video'],
      failures: { video: 'OverconstrainedError' },
      sent: ['audio'],
      left: [['device-missing', 'camera']],
    },
  ] as {
    name: string;
    kinds: ('audio' | 'video')[];
    failures: Partial<Record<'audio' | 'video', string>>;
    sent: string[];
    left: [string, string][];
  }[])('joins with $name: sends $sent', async ({ kinds, failures, sent, left }) => {
    const f = mediaFixture({ kinds, failures });
    const outcome = await joinRoom(f.state, f.side, f.deps, f.room, recorder().reports);
    expect(outcome.left.map((failure) => [failure.kind, failure.device])).toEqual(left);
    expect(f.state.localStream?.getTracks().map((t) => t.kind)).toEqual(sent);
    expect([f.state.micEnabled, f.state.cameraEnabled]).toEqual([sent.includes('audio'), sent.includes('video')]);
    const conn = f.connections[0];
    conn?.handshake();
    conn?.admit();
    expect(f.state.callStatus).toBe('connected');
    expect(conn?.userActions.at(-1)?.value).toEqual({
      camera: sent.includes('video'),
      microphone: sent.includes('audio'),
    });
    // What the call does not send is not held either.
    expect(f.captured.filter((t) => t.readyState === 'live').map((t) => t.kind)).toEqual(sent);

    // The next call tries every device again, as the user never switched one off.
    await leaveCall(f.state, f.side, f.deps.presence);
    expect([f.state.micEnabled, f.state.cameraEnabled]).toEqual([true, true]);
  });

  it('a muted microphone stays muted in the next call; a missing one does not', async () => {
    const f = mediaFixture({ kinds: ['video'] });
    f.state.micEnabled = false;
    await joinRoom(f.state, f.side, f.deps, f.room, recorder().reports);
    await leaveCall(f.state, f.side, f.deps.presence);
    expect(f.state.micEnabled).toBe(false);
  });

  it('leaves no session, no track and no timer when the credentials request fails', async () => {
    const f = mediaFixture();
    const refused = new ServiceError('refused', 'answered 403', 403, 'Нет доступа к комнате');
    f.api.callCredentials.mockRejectedValueOnce(refused);
    await expect(joinRoom(f.state, f.side, f.deps, f.room, recorder().reports)).rejects.toBe(refused);
    expect(f.state.callSession).toBeNull();
    expect(f.state.localStream).toBeNull();
    expect(f.state.callStatus).toBe('ended');
    expect(f.captured.every((t) => t.stop.mock.calls.length > 0)).toBe(true);
    expect(f.connections.every((c) => c.closed)).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('stops the captured camera and microphone when publishing fails', async () => {
    const f = mediaFixture();
    const original = f.deps.createSession;
    f.deps.createSession = (callbacks) => {
      const session = original(callbacks);
      session.publish = async () => {
        throw new Error('no connection');
      };
      return session;
    };
    await expect(joinRoom(f.state, f.side, f.deps, f.room, recorder().reports)).rejects.toThrow('no connection');
    expect(f.captured).toHaveLength(2);
    expect(f.captured.map((t) => t.readyState)).toEqual(['ended', 'ended']);
    expect(f.noise.made.map((filter) => filter.close.mock.calls.length)).toEqual([1]);
    expect(f.side.microphone).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('does nothing while a call is up or another join is under way', async () => {
    const f = mediaFixture();
    f.state.callStatus = 'connected';
    await joinRoom(f.state, f.side, f.deps, f.room, recorder().reports);
    expect(f.sessions).toHaveLength(0);
    f.state.callStatus = 'ended';
    const first = joinRoom(f.state, f.side, f.deps, f.room, recorder().reports);
    await joinRoom(f.state, f.side, f.deps, f.room, recorder().reports);
    await first;
    expect(f.sessions).toHaveLength(1);
  });

  it('a refused join reports its end after releasing the camera and microphone', async () => {
    const f = mediaFixture();
    const told = recorder();
    await joinRoom(f.state, f.side, f.deps, f.room, told.reports);
    f.connections[0]?.handshake();
    f.connections[0]?.refuse(null, null);
    await vi.advanceTimersByTimeAsync(0);
    expect(told.ended.map((reason) => reason.kind)).toEqual(['join-refused']);
    expect([f.state.callStatus, f.state.callSession, f.state.localStream]).toEqual(['ended', null, null]);
    expect(f.captured.every((t) => t.stop.mock.calls.length > 0)).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a refusal that comes while the capture is still asked keeps its text and stops the late capture', async () => {
    const f = mediaFixture();
    const late = new FakeMediaStream([new FakeTrack('audio'), new FakeTrack('video')]);
    const pending = deferred<MediaStream>();
    f.getUserMedia.mockReturnValueOnce(pending.promise);
    const told = recorder();
    const joining = joinRoom(f.state, f.side, f.deps, f.room, told.reports);
    await vi.advanceTimersByTimeAsync(0);
    f.connections[0]?.handshake();
    f.connections[0]?.refuse('not authorised', null);
    await vi.advanceTimersByTimeAsync(0);
    pending.resolve(asStream(late));
    await expect(joining).resolves.toEqual({ left: [] });
    expect(told.ended.map((reason) => [reason.kind, reason.detail])).toEqual([['join-refused', 'not authorised']]);
    expect(f.state.callStatus).toBe('ended');
    expect(late.tracks.every((t) => t.stop.mock.calls.length > 0)).toBe(true);
    expect(f.state.localStream).toBeNull();
  });
});

describe('a running call', () => {
  it("passes the server's warnings on, and says why it ended after a kick", async () => {
    const f = mediaFixture();
    const told = recorder();
    await joinRoom(f.state, f.side, f.deps, f.room, told.reports);
    const conn = f.connections[0];
    conn?.handshake();
    conn?.admit();
    conn?.userMessage('warning', 'bandwidth low');
    expect(told.notices).toEqual([{ kind: 'warning', detail: 'bandwidth low' }]);
    conn?.userMessage('kicked', 'хватит');
    await vi.advanceTimersByTimeAsync(0);
    expect(told.ended.map((reason) => reason.kind)).toEqual(['kicked']);
    expect([f.state.callStatus, f.state.callSession, f.state.localStream]).toEqual(['ended', null, null]);
    expect(f.captured.every((t) => t.readyState === 'ended')).toBe(true);
  });
});

describe('the chat of a running call', () => {
  it('shows what is said now, sends through the joined connection, and is gone after the call', async () => {
    const f = mediaFixture();
    await joinRoom(f.state, f.side, f.deps, f.room, recorder().reports);
    const conn = f.connections[0]!;
    conn.handshake();
    // Before the join is confirmed there is no one to talk to.
    expect(() => f.state.callSession?.sendChat('рано')).toThrow(expect.objectContaining({ kind: 'no-connection' }));
    conn.admit();
    conn.chatLine('a1', 'Анна', 'старое', { history: true });
    conn.chatLine('a1', 'Анна', 'привет', { time: 1000 });
    f.state.callSession?.sendChat('и тебе');
    expect(conn.chats).toEqual(['и тебе']);
    conn.chatLine(conn.id, 'Я', 'и тебе', { time: 2000 });
    expect(f.state.chatLines.map((l) => [l.text, l.own, l.time])).toEqual([
      ['привет', false, 1000],
      ['и тебе', true, 2000],
    ]);
    expect(f.state.chatUnread).toBe(1);

    await leaveCall(f.state, f.side, f.deps.presence);
    expect([f.state.chatLines, f.state.chatUnread]).toEqual([[], 0]);
    // A line the old connection still delivers belongs to no call.
    conn.chatLine('a1', 'Анна', 'поздно');
    expect(f.state.chatLines).toEqual([]);
  });

  it('a new call starts with an empty chat, and a lost connection refuses to send', async () => {
    const f = mediaFixture();
    f.state.chatLines = [
      { id: 1, senderId: 'x', name: 'x', own: false, time: 0, text: 'x', action: false, toMeOnly: false },
    ];
    f.state.chatUnread = 4;
    await joinRoom(f.state, f.side, f.deps, f.room, recorder().reports);
    expect([f.state.chatLines, f.state.chatUnread]).toEqual([[], 0]);
    const conn = f.connections[0]!;
    conn.handshake();
    conn.admit();
    conn.socketClosed();
    expect(() => f.state.callSession?.sendChat('алло')).toThrow(expect.objectContaining({ kind: 'no-connection' }));
    expect(conn.chats).toEqual([]);
  });
});

describe('leaveCall', () => {
  it('stops the share first, then camera and microphone, then the session', async () => {
    const f = mediaFixture({ windowsVersion: { major: 10, build: 22631 } });
    await joinRoom(f.state, f.side, f.deps, f.room, recorder().reports);
    const conn = f.connections[0];
    conn?.handshake();
    conn?.admit();
    await startScreenShare(f.state, f.side, f.deps);
    const order: string[] = [];
    f.displayTracks[0]?.stop.mockImplementation(() => order.push('screen'));
    f.player.stop.mockImplementation(async () => void order.push('player'));
    f.captured[0]?.stop.mockImplementation(() => order.push('mic'));
    conn?.close.mockImplementation(() => order.push('session'));
    await leaveCall(f.state, f.side, f.deps.presence);
    expect(order).toEqual(['screen', 'player', 'mic', 'session']);
    expect(f.state.callStatus).toBe('ended');
    expect(f.state.participants).toEqual([]);
    expect(f.state.callSession).toBeNull();
    expect(f.state.screenStream).toBeNull();
    expect(f.side.systemAudioHandle).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('outside a call only resets the call state, and may run twice', async () => {
    const f = mediaFixture();
    f.state.micEnabled = false;
    await leaveCall(f.state, f.side, f.deps.presence);
    await leaveCall(f.state, f.side, f.deps.presence);
    expect(f.state.callStatus).toBe('ended');
    expect(f.state.micEnabled).toBe(false);
  });
});

describe('the own presence beside the call', () => {
  // What the service hears of this page's presence through a call's life.
  const presenceCalls = (f: ReturnType<typeof mediaFixture>) => [
    ...f.api.reportPresence.mock.calls.map(([room]) => `PUT ${room}`),
    ...f.api.endPresence.mock.calls.map(([room]) => `DELETE ${room}`),
  ];

  it.each([
    {
      name: 'a call joined and left',
      run: async (f: ReturnType<typeof mediaFixture>) => {
        await joinRoom(f.state, f.side, f.deps, f.room, recorder().reports);
        await leaveCall(f.state, f.side, f.deps.presence);
      },
      heard: ['PUT room-1', 'DELETE room-1'],
    },
    {
      name: 'a call the server ended (kick)',
      run: async (f: ReturnType<typeof mediaFixture>) => {
        await joinRoom(f.state, f.side, f.deps, f.room, recorder().reports);
        f.connections[0]?.handshake();
        f.connections[0]?.admit();
        f.connections[0]?.userMessage('kicked', 'хватит');
      },
      heard: ['PUT room-1', 'DELETE room-1'],
    },
    {
      name: 'a join whose credentials were refused',
      run: async (f: ReturnType<typeof mediaFixture>) => {
        f.api.callCredentials.mockRejectedValueOnce(new ServiceError('refused', '403', 403));
        await joinRoom(f.state, f.side, f.deps, f.room, recorder().reports).catch(() => undefined);
      },
      heard: [],
    },
    {
      name: 'a join that failed to publish',
      run: async (f: ReturnType<typeof mediaFixture>) => {
        const original = f.deps.createSession;
        f.deps.createSession = (callbacks) => {
          const session = original(callbacks);
          session.publish = async () => Promise.reject(new Error('no connection'));
          return session;
        };
        await joinRoom(f.state, f.side, f.deps, f.room, recorder().reports).catch(() => undefined);
      },
      heard: ['PUT room-1', 'DELETE room-1'],
    },
  ])('$name', async ({ run, heard }) => {
    const f = mediaFixture();
    await run(f);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(presenceCalls(f)).toEqual(heard);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('does not hold the call state or why it ended while the service does not answer', async () => {
    const f = mediaFixture();
    f.api.endPresence.mockImplementation(() => new Promise<void>(() => undefined));
    await joinRoom(f.state, f.side, f.deps, f.room, recorder().reports);
    let left = false;
    const leaving = leaveCall(f.state, f.side, f.deps.presence).then(() => (left = true));
    await vi.advanceTimersByTimeAsync(0);
    // The view shows the call ended at once; the leave (which an exit waits for) waits for the
    // service up to the reporter's limit.
    expect([f.state.callStatus, f.state.callSession, left]).toEqual(['ended', null, false]);
    await vi.advanceTimersByTimeAsync(LEAVE_WAIT_MS);
    await leaving;

    const kicked = recorder();
    await joinRoom(f.state, f.side, f.deps, f.room, kicked.reports);
    f.connections[1]?.handshake();
    f.connections[1]?.admit();
    f.connections[1]?.userMessage('kicked', 'хватит');
    await vi.advanceTimersByTimeAsync(0);
    expect(kicked.ended).toHaveLength(1);
    expect(f.state.callStatus).toBe('ended');
  });

  it('is renewed while the call lasts', async () => {
    const f = mediaFixture();
    await joinRoom(f.state, f.side, f.deps, f.room, recorder().reports);
    await vi.advanceTimersByTimeAsync(45_000);
    expect(f.api.reportPresence).toHaveBeenCalledTimes(4);
    await leaveCall(f.state, f.side, f.deps.presence);
  });
});
