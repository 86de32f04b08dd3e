import { afterEach, describe, expect, it, vi } from 'vitest';
import { joinRoom, leaveCall } from '../join-leave';
import { FakeTrack } from '../../testing/call/fake-media';
import { mediaFixture } from '../../testing/call/media-fixture';
import { toggleMicrophone } from './devices';
import { setNoiseSuppression } from './microphone';

afterEach(() => vi.useRealTimers());

async function inCall(noiseSuppression = true) {
  const f = mediaFixture();
  f.state.noiseSuppression = noiseSuppression;
  await joinRoom(f.state, f.side, f.deps, f.room, { ended: () => undefined, notice: () => undefined });
  const conn = f.connections[0];
  conn?.handshake();
  conn?.admit();
  const pc = conn?.up[0]?.fakePc;
  const sentAudio = () => pc?.senders.find((s) => s.track?.kind === 'audio')?.track;
  return { ...f, pc, sentAudio, mic: f.captured[0] as FakeTrack };
}

describe('noise suppression in a call', () => {
  it('a join on the default sends the filtered microphone, and the camera as captured', async () => {
    const f = await inCall();
    expect(f.noise.made[0]?.capture).toBe(f.mic);
    expect(f.sentAudio()).toBe(f.noise.made[0]?.track);
    expect(f.state.localStream?.getTracks()).toEqual([f.noise.made[0]?.track, f.captured[1]]);
  });

  it('off then on swaps the sent track on its sender without a new offer, and remembers', async () => {
    const f = await inCall();
    const offers = f.pc?.addTrack.mock.calls.length;
    await setNoiseSuppression(f.state, f.side, f.deps, false);
    expect(f.sentAudio()).toBe(f.mic.clones[0]);
    expect(f.noise.made[0]?.close).toHaveBeenCalled();
    expect(f.mic.readyState).toBe('live');
    expect(f.stored.get('tamsell.noiseSuppression')).toBe('off');

    await setNoiseSuppression(f.state, f.side, f.deps, true);
    expect(f.noise.made[1]?.capture).toBe(f.mic);
    expect(f.sentAudio()).toBe(f.noise.made[1]?.track);
    expect(f.mic.clones[0]?.readyState).toBe('ended');
    expect(f.pc?.addTrack.mock.calls.length).toBe(offers);
    expect(f.stored.get('tamsell.noiseSuppression')).toBe('on');
  });

  it('a switched-off microphone stays off across the swap', async () => {
    const f = await inCall();
    await toggleMicrophone(f.state, f.side, f.deps);
    await setNoiseSuppression(f.state, f.side, f.deps, false);
    expect(f.sentAudio()?.enabled).toBe(false);
  });

  it('a filter that fails to load keeps the call on the plain microphone; turning it on again retries', async () => {
    const f = await inCall(false);
    f.noise.control.failing = true;
    await setNoiseSuppression(f.state, f.side, f.deps, true);
    expect(f.state.noiseSuppression).toBe(true);
    expect(f.side.microphone?.suppressed).toBe(false);
    expect(f.sentAudio()?.readyState).toBe('live');
    expect(f.noise.log).toHaveBeenCalledTimes(1);

    f.noise.control.failing = false;
    await setNoiseSuppression(f.state, f.side, f.deps, true);
    expect(f.sentAudio()).toBe(f.noise.made[0]?.track);
  });

  it('a swap the call refuses keeps the old track and ends the new filter', async () => {
    const f = await inCall(false);
    const before = f.sentAudio();
    const session = f.sessions[0];
    const refusal = new Error('stream closed');
    if (session) session.replaceTrack = () => Promise.reject(refusal);
    await expect(setNoiseSuppression(f.state, f.side, f.deps, true)).rejects.toBe(refusal);
    expect(f.noise.made[0]?.close).toHaveBeenCalled();
    expect(f.sentAudio()).toBe(before);
    expect(before?.readyState).toBe('live');
  });

  it('a leave during the filter load drops the late filter', async () => {
    const f = await inCall(false);
    let loaded: () => void = () => undefined;
    const create = f.deps.microphone.createNoiseFilter;
    f.deps.microphone.createNoiseFilter = (capture) =>
      new Promise((resolve) => (loaded = () => resolve(create(capture))));
    const switching = setNoiseSuppression(f.state, f.side, f.deps, true);
    await leaveCall(f.state, f.side, f.deps.presence);
    loaded();
    await switching;
    expect(f.noise.made[0]?.close).toHaveBeenCalled();
    expect(f.mic.readyState).toBe('ended');
  });

  it('outside a call only the choice changes', async () => {
    const f = mediaFixture();
    await setNoiseSuppression(f.state, f.side, f.deps, false);
    expect([f.state.noiseSuppression, f.stored.get('tamsell.noiseSuppression')]).toEqual([false, 'off']);
    expect(f.deps.microphone.createNoiseFilter).not.toHaveBeenCalled();
  });

  it('leaving ends the capture, the filter and its track', async () => {
    const f = await inCall();
    await leaveCall(f.state, f.side, f.deps.presence);
    expect(f.mic.readyState).toBe('ended');
    expect(f.noise.made[0]?.close).toHaveBeenCalled();
    expect(f.side.microphone).toBeNull();
  });
});
