import { afterEach, describe, expect, it, vi } from 'vitest';
import { joinRoom } from './join-leave';
import { asStream, FakeMediaStream, FakeTrack } from '../testing/call/fake-media';
import { domError, mediaFixture } from '../testing/call/media-fixture';
import { credentials, deferred } from '../testing/call/session-fixture';
import type { CallCredentialsAnswer } from '../service/types';
import { ServiceError } from '../service/errors';

afterEach(() => vi.useRealTimers());

const reports = { ended: () => undefined, notice: () => undefined };

// The devices start while the credentials are on their way; whichever settles first, the
// join ends as it did when one waited for the other: a refused credentials request is told
// (and nothing captured stays on), a device that could not be had is left out.
describe('joinRoom with the capture and the credentials request under way together', () => {
  it.each([
    { credentials: 'refused', capture: 'both', first: 'credentials' },
    { credentials: 'refused', capture: 'both', first: 'capture' },
    { credentials: 'refused', capture: 'camera busy', first: 'capture' },
    { credentials: 'answered', capture: 'camera busy', first: 'capture' },
    { credentials: 'answered', capture: 'camera busy', first: 'credentials' },
    { credentials: 'answered', capture: 'both', first: 'credentials' },
    { credentials: 'answered', capture: 'both', first: 'capture' },
  ] as const)('credentials $credentials, capture $capture, $first first', async (c) => {
    const f = mediaFixture({ failures: c.capture === 'camera busy' ? { video: 'NotReadableError' } : {} });
    const answer = deferred<CallCredentialsAnswer>();
    f.api.callCredentials.mockReturnValueOnce(answer.promise);
    // The first capture (camera and microphone together) is held; the per-device retries
    // after a busy camera are the fixture's own.
    const both = deferred<MediaStream>();
    f.getUserMedia.mockReturnValueOnce(both.promise);
    const heldTracks = [new FakeTrack('audio'), new FakeTrack('video')];

    const joining = joinRoom(f.state, f.side, f.deps, f.room, reports);
    const outcome = joining.then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    );
    await vi.advanceTimersByTimeAsync(0);
    // Both are asked before either answers.
    expect(f.api.callCredentials).toHaveBeenCalledWith('room-1');
    expect(f.getUserMedia).toHaveBeenCalledTimes(1);

    const refused = new ServiceError('refused', 'answered 403', 403, 'Нет доступа к комнате');
    const settleCredentials = () =>
      c.credentials === 'refused' ? answer.reject(refused) : answer.resolve(credentials());
    const settleCapture = () =>
      c.capture === 'both'
        ? both.resolve(asStream(new FakeMediaStream(heldTracks)))
        : both.reject(domError('NotReadableError', 'Could not start video source'));
    for (const settle of c.first === 'credentials'
      ? [settleCredentials, settleCapture]
      : [settleCapture, settleCredentials]) {
      settle();
      await vi.advanceTimersByTimeAsync(0);
    }
    const result = await outcome;
    const everyTrack = [...(c.capture === 'both' ? heldTracks : []), ...f.captured];

    if (c.credentials === 'refused') {
      expect(result).toEqual({ error: refused });
      expect([f.state.callStatus, f.state.callSession, f.state.localStream]).toEqual(['ended', null, null]);
      // Whatever the capture brought, before or after the refusal, is off again.
      expect(everyTrack.filter((t) => t.readyState === 'live')).toEqual([]);
      expect(f.side.microphone).toBeNull();
      expect(f.noise.made.every((filter) => filter.close.mock.calls.length > 0)).toBe(true);
      expect(f.connections).toHaveLength(0);
      expect(vi.getTimerCount()).toBe(0);
      return;
    }
    const sent = c.capture === 'both' ? ['audio', 'video'] : ['audio'];
    const left = c.capture === 'both' ? [] : [['device-busy', 'camera']];
    expect('value' in result && result.value.left.map((e) => [e.kind, e.device])).toEqual(left);
    expect(f.state.localStream?.getTracks().map((t) => t.kind)).toEqual(sent);
    expect(everyTrack.filter((t) => t.readyState === 'live').map((t) => t.kind)).toEqual(sent);
    expect([f.state.callStatus, f.state.callStatusReason]).toEqual(['reconnecting', 'connecting']);
    const conn = f.connections[0];
    conn?.handshake();
    await vi.advanceTimersByTimeAsync(0);
    conn?.admit();
    expect(f.state.callStatus).toBe('connected');
    expect(conn?.up.map((s) => s.localId)).toEqual(['camera']);
  });

  it('a leave while the devices are starting stops what they bring and sends nothing', async () => {
    const f = mediaFixture();
    const both = deferred<MediaStream>();
    f.getUserMedia.mockReturnValueOnce(both.promise);
    const joining = joinRoom(f.state, f.side, f.deps, f.room, reports);
    await vi.advanceTimersByTimeAsync(0);
    const session = f.state.callSession;
    f.state.callSession = null;
    await session?.leave();
    const late = [new FakeTrack('audio'), new FakeTrack('video')];
    both.resolve(asStream(new FakeMediaStream(late)));
    await expect(joining).resolves.toEqual({ left: [] });
    expect(late.map((t) => t.readyState)).toEqual(['ended', 'ended']);
    expect(f.noise.made).toHaveLength(0);
    expect(f.state.localStream).toBeNull();
  });
});
