import { afterEach, describe, expect, it, vi } from 'vitest';
import { joinRoom, leaveCall } from './join-leave';
import { startScreenShare } from './media/screen-share';
import { asStream, FakeMediaStream, FakeTrack } from './testing/fake-media';
import { mediaFixture } from './testing/media-fixture';
import { deferred } from './testing/session-fixture';
import { CONNECTING_TEXT, JOIN_REFUSED_TEXT } from './session/texts';

afterEach(() => vi.useRealTimers());

describe('joinRoom', () => {
  it('shows "connecting" at once, captures both kinds and publishes them as "camera"', async () => {
    const f = mediaFixture();
    f.state.micEnabled = false;
    const joining = joinRoom(f.state, f.side, f.deps, f.room);
    expect(f.state.busy).toBe(true);
    expect([f.state.callStatus, f.state.callStatusText]).toEqual(['reconnecting', CONNECTING_TEXT]);
    expect(f.state.selectedRoom).toEqual(f.room);
    await joining;
    expect(f.state.busy).toBe(false);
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
    expect(conn?.up.map((s) => s.localId)).toEqual(['camera']);
  });

  it.each([
    {
      name: 'the credentials request fails',
      setup: (f: ReturnType<typeof mediaFixture>) =>
        f.api.callCredentials.mockRejectedValueOnce(new Error('Нет доступа к комнате')),
      text: 'Нет доступа к комнате',
    },
    {
      name: 'there is no camera',
      setup: () => undefined,
      kinds: ['audio'] as ('audio' | 'video')[],
      text: 'Requested device not found',
    },
  ])('leaves no session, no track and no timer when $name', async ({ setup, kinds, text }) => {
    const f = mediaFixture({ kinds });
    setup(f);
    await joinRoom(f.state, f.side, f.deps, f.room);
    expect(f.state.errorText).toBe(text);
    expect(f.state.callSession).toBeNull();
    expect(f.state.localStream).toBeNull();
    expect(f.state.callStatus).toBe('ended');
    expect(f.state.busy).toBe(false);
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
        throw new Error('Нет соединения с комнатой');
      };
      return session;
    };
    await joinRoom(f.state, f.side, f.deps, f.room);
    expect(f.state.errorText).toBe('Нет соединения с комнатой');
    expect(f.captured).toHaveLength(2);
    expect(f.captured.map((t) => t.readyState)).toEqual(['ended', 'ended']);
    expect(f.noise.made.map((filter) => filter.close.mock.calls.length)).toEqual([1]);
    expect(f.side.microphone).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('does nothing while a call is up or another operation is busy', async () => {
    const f = mediaFixture();
    f.state.busy = true;
    await joinRoom(f.state, f.side, f.deps, f.room);
    f.state.busy = false;
    f.state.callStatus = 'connected';
    await joinRoom(f.state, f.side, f.deps, f.room);
    expect(f.sessions).toHaveLength(0);
  });

  it('a refused join shows the text and releases the camera and microphone', async () => {
    const f = mediaFixture();
    await joinRoom(f.state, f.side, f.deps, f.room);
    f.connections[0]?.handshake();
    f.connections[0]?.refuse(null, null);
    await vi.advanceTimersByTimeAsync(0);
    expect(f.state.errorText).toBe(JOIN_REFUSED_TEXT);
    expect([f.state.callStatus, f.state.callSession, f.state.localStream]).toEqual(['ended', null, null]);
    expect(f.captured.every((t) => t.stop.mock.calls.length > 0)).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a refusal that comes while the capture is still asked keeps its text and stops the late capture', async () => {
    const f = mediaFixture();
    const late = new FakeMediaStream([new FakeTrack('audio'), new FakeTrack('video')]);
    const pending = deferred<MediaStream>();
    f.getUserMedia.mockReturnValueOnce(pending.promise);
    const joining = joinRoom(f.state, f.side, f.deps, f.room);
    await vi.advanceTimersByTimeAsync(0);
    f.connections[0]?.handshake();
    f.connections[0]?.refuse('not authorised', null);
    await vi.advanceTimersByTimeAsync(0);
    pending.resolve(asStream(late));
    await joining;
    expect(f.state.errorText).toBe('not authorised');
    expect(f.state.callStatus).toBe('ended');
    expect(late.tracks.every((t) => t.stop.mock.calls.length > 0)).toBe(true);
    expect(f.state.localStream).toBeNull();
  });
});

describe('leaveCall', () => {
  it('stops the share first, then camera and microphone, then the session', async () => {
    const f = mediaFixture({ windowsVersion: { major: 10, build: 22631 } });
    await joinRoom(f.state, f.side, f.deps, f.room);
    const conn = f.connections[0];
    conn?.handshake();
    conn?.admit();
    await startScreenShare(f.state, f.side, f.deps);
    const order: string[] = [];
    f.displayTracks[0]?.stop.mockImplementation(() => order.push('screen'));
    f.player.stop.mockImplementation(async () => void order.push('player'));
    f.captured[0]?.stop.mockImplementation(() => order.push('mic'));
    conn?.close.mockImplementation(() => order.push('session'));
    await leaveCall(f.state, f.side);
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
    await leaveCall(f.state, f.side);
    await leaveCall(f.state, f.side);
    expect(f.state.callStatus).toBe('ended');
    expect(f.state.micEnabled).toBe(false);
  });
});
