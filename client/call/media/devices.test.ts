import { afterEach, describe, expect, it, vi } from 'vitest';
import { joinRoom } from '../join-leave';
import { FakeMediaStream, FakeTrack } from '../../testing/call/fake-media';
import { domError, mediaFixture } from '../../testing/call/media-fixture';
import {
  OUTPUT_STORAGE_KEY,
  refreshDevices,
  selectDevice,
  selectOutput,
  toggleCamera,
  toggleMicrophone,
} from './devices';

afterEach(() => vi.useRealTimers());

const quiet = { ended: () => undefined, notice: () => undefined };

async function inCall(f: ReturnType<typeof mediaFixture>) {
  await joinRoom(f.state, f.side, f.deps, f.room, quiet);
  const conn = f.connections[0];
  conn?.handshake();
  conn?.admit();
  return conn;
}

describe('microphone and camera switches', () => {
  const setdata = (conn: { userActions: { kind: string; value?: unknown }[] } | undefined) =>
    conn?.userActions.filter((action) => action.kind === 'setdata').map((action) => action.value);

  it('outside a call the microphone flag flips and the camera switch does nothing', async () => {
    const f = mediaFixture();
    await toggleMicrophone(f.state, f.side, f.deps);
    await toggleCamera(f.state, f.side, f.deps);
    expect([f.state.micEnabled, f.state.cameraEnabled]).toEqual([false, true]);
    expect(f.getUserMedia).not.toHaveBeenCalled();
  });

  it('the microphone mutes its sent track and tells the others', async () => {
    const f = mediaFixture();
    const conn = await inCall(f);
    await toggleMicrophone(f.state, f.side, f.deps);
    // The microphone the call sends is the noise filter's track.
    const mic = f.noise.made[0]?.track;
    expect(mic?.enabled).toBe(false);
    await toggleMicrophone(f.state, f.side, f.deps);
    expect(mic?.enabled).toBe(true);
    expect(setdata(conn)).toEqual([
      { camera: true, microphone: true },
      { camera: true, microphone: false },
      { camera: true, microphone: true },
    ]);
  });

  it('camera off sends no picture and frees the camera; on captures it again on the same sender', async () => {
    const f = mediaFixture();
    const conn = await inCall(f);
    const pc = conn?.up[0]?.fakePc;
    const [, cam] = f.captured;
    await toggleCamera(f.state, f.side, f.deps);
    expect(f.state.cameraEnabled).toBe(false);
    expect(cam?.readyState).toBe('ended');
    expect(f.state.localStream?.getVideoTracks()).toEqual([]);
    expect(pc?.senders.map((sender) => sender.track?.kind ?? null)).toEqual(['audio', null]);
    await toggleCamera(f.state, f.side, f.deps);
    const again = f.captured[2];
    expect(f.getUserMedia.mock.calls.at(-1)?.[0]).toEqual({
      video: expect.objectContaining({ width: { ideal: 1280 } }),
    });
    expect(f.state.localStream?.getVideoTracks()).toEqual([again]);
    expect(pc?.senders.map((sender) => sender.track)).toEqual([f.noise.made[0]?.track, again]);
    expect(pc?.added).toHaveLength(2);
    expect(setdata(conn)?.slice(1)).toEqual([
      { camera: false, microphone: true },
      { camera: true, microphone: true },
    ]);
  });

  it.each([
    { name: 'the camera', kinds: ['audio'], toggle: toggleCamera, kind: 'video', flag: 'cameraEnabled' },
    { name: 'the microphone', kinds: ['video'], toggle: toggleMicrophone, kind: 'audio', flag: 'micEnabled' },
  ] as const)(
    'a call that joined without $name turns it on later, once it exists',
    async ({ kinds, toggle, kind, flag }) => {
      const f = mediaFixture({ kinds: [...kinds] });
      const conn = await inCall(f);
      expect(f.state[flag]).toBe(false);
      // Still missing: the switch fails with the device's reason and nothing changes.
      await expect(toggle(f.state, f.side, f.deps)).rejects.toMatchObject({ kind: 'device-missing' });
      expect(f.state[flag]).toBe(false);
      // Plugged in now.
      f.getUserMedia.mockImplementationOnce(async () => {
        const track = new FakeTrack(kind);
        f.captured.push(track);
        return new FakeMediaStream([track]) as unknown as MediaStream;
      });
      await toggle(f.state, f.side, f.deps);
      expect(f.state[flag]).toBe(true);
      const sent = f.state.localStream?.getTracks().map((t) => t.kind);
      expect(sent).toEqual(expect.arrayContaining(['audio', 'video']));
      // A kind the stream never carried needs a negotiation: the sender is added.
      expect(conn?.up[0]?.fakePc.senders.map((sender) => sender.track?.kind)).toEqual(
        expect.arrayContaining(['audio', 'video']),
      );
      expect(setdata(conn)?.at(-1)).toEqual({ camera: true, microphone: true });
    },
  );

  it('a camera refused when turned on again says so and stays off', async () => {
    const f = mediaFixture();
    await inCall(f);
    await toggleCamera(f.state, f.side, f.deps);
    f.getUserMedia.mockRejectedValueOnce(domError('NotAllowedError', 'Permission denied'));
    await expect(toggleCamera(f.state, f.side, f.deps)).rejects.toMatchObject({
      kind: 'device-refused',
      device: 'camera',
    });
    expect(f.state.cameraEnabled).toBe(false);
  });
});

describe('refreshDevices', () => {
  it('keeps capture and output devices in order and names unlabelled ones', async () => {
    const f = mediaFixture();
    f.enumerateDevices.mockResolvedValueOnce([
      { deviceId: 'm1', label: '', kind: 'audioinput' },
      { deviceId: 's1', label: 'Speakers', kind: 'audiooutput' },
      { deviceId: 'c1', label: '', kind: 'videoinput' },
      { deviceId: 'm2', label: 'USB', kind: 'audioinput' },
      { deviceId: 'o1', label: '', kind: 'audiooutput' },
    ] as MediaDeviceInfo[]);
    await refreshDevices(f.state, {
      ...f.deps,
      deviceLabels: { audioinput: 'Микрофон', videoinput: 'Камера', audiooutput: 'Динамики' },
    });
    expect(f.state.devices).toEqual([
      { deviceId: 'm1', label: 'Микрофон', kind: 'audioinput' },
      { deviceId: 's1', label: 'Speakers', kind: 'audiooutput' },
      { deviceId: 'c1', label: 'Камера', kind: 'videoinput' },
      { deviceId: 'm2', label: 'USB', kind: 'audioinput' },
      { deviceId: 'o1', label: 'Динамики', kind: 'audiooutput' },
    ]);
  });

  it('empties the list when it cannot be read', async () => {
    const f = mediaFixture();
    f.state.devices = [{ deviceId: 'x', label: 'x', kind: 'audioinput' }];
    f.enumerateDevices.mockRejectedValueOnce(new Error('denied'));
    await refreshDevices(f.state, f.deps);
    expect(f.state.devices).toEqual([]);
  });
});

describe('selectDevice', () => {
  it('outside a call only stores the choice, and the next join asks for exactly it', async () => {
    const f = mediaFixture();
    await selectDevice(f.state, f.side, f.deps, 'videoinput', 'cam-2');
    await selectDevice(f.state, f.side, f.deps, 'audioinput', '');
    expect(f.stored).toEqual(
      new Map([
        ['tamsell.camera', 'cam-2'],
        ['tamsell.mic', ''],
      ]),
    );
    expect(f.getUserMedia).not.toHaveBeenCalled();
    await joinRoom(f.state, f.side, f.deps, f.room, quiet);
    const constraints = f.getUserMedia.mock.calls[0]?.[0];
    expect((constraints?.video as MediaTrackConstraints).deviceId).toEqual({ exact: 'cam-2' });
    expect((constraints?.audio as MediaTrackConstraints).deviceId).toBeUndefined();
  });

  it('switches the microphone mid-call on its sender, keeping the camera and stopping the old one', async () => {
    const f = mediaFixture();
    const conn = await inCall(f);
    const [oldMic, cam] = f.captured;
    await toggleMicrophone(f.state, f.side, f.deps);
    await selectDevice(f.state, f.side, f.deps, 'audioinput', 'mic-2');
    expect(f.getUserMedia.mock.calls[1]?.[0]).toEqual({
      audio: { deviceId: { exact: 'mic-2' }, echoCancellation: true, noiseSuppression: true, autoGainControl: true },
    });
    // The new microphone goes through a filter of its own; the old capture and filter end.
    const [oldFilter, newFilter] = f.noise.made;
    expect(newFilter?.capture).toBe(f.captured[2]);
    const newMic = newFilter?.track;
    expect(f.state.localStream?.getTracks()).toEqual([cam, newMic]);
    expect(newMic?.enabled).toBe(false);
    expect(oldMic?.stop).toHaveBeenCalled();
    expect(oldFilter?.close).toHaveBeenCalled();
    expect(f.side.microphone?.track).toBe(newMic);
    const pc = conn?.up[0]?.fakePc;
    expect(pc?.added).toHaveLength(2);
    expect(pc?.senders.map((s) => s.track)).toEqual([newMic, cam]);
  });

  it.each([
    {
      name: 'the device cannot be captured',
      kind: 'videoinput' as const,
      fail: (f: ReturnType<typeof mediaFixture>) =>
        f.getUserMedia.mockRejectedValueOnce(domError('NotReadableError', 'Could not start video source')),
      failure: { kind: 'device-busy', device: 'camera' },
    },
    {
      name: 'the device gives no track',
      kind: 'audioinput' as const,
      fail: (f: ReturnType<typeof mediaFixture>) =>
        f.getUserMedia.mockResolvedValueOnce({ getTracks: () => [] } as unknown as MediaStream),
      failure: { kind: 'device-failed', device: 'microphone' },
    },
    {
      name: 'the capture fails with a bare value',
      kind: 'audioinput' as const,
      fail: (f: ReturnType<typeof mediaFixture>) => f.getUserMedia.mockRejectedValueOnce('x'),
      failure: { kind: 'device-failed', device: 'microphone', detail: 'x' },
    },
  ])('keeps the old device when $name', async ({ kind, fail, failure }) => {
    const f = mediaFixture();
    await inCall(f);
    const before = f.state.localStream;
    fail(f);
    await expect(selectDevice(f.state, f.side, f.deps, kind, 'other')).rejects.toMatchObject({
      name: 'CallError',
      ...failure,
    });
    expect(f.state.localStream).toBe(before);
    expect(f.captured.slice(0, 2).every((t) => t.stop.mock.calls.length === 0)).toBe(true);
  });

  it('releases a captured track the call could not take', async () => {
    const f = mediaFixture();
    await inCall(f);
    const session = f.sessions[0];
    const refusal = new Error('stream closed');
    if (session) session.replaceTrack = async () => Promise.reject(refusal);
    await expect(selectDevice(f.state, f.side, f.deps, 'audioinput', 'mic-2')).rejects.toBe(refusal);
    expect((f.captured[2] as FakeTrack).stop).toHaveBeenCalled();
    // The new filter ends too; the call keeps the first microphone and its filter.
    const [kept, dropped] = f.noise.made;
    expect(dropped?.close).toHaveBeenCalled();
    expect(kept?.close).not.toHaveBeenCalled();
    expect(f.side.microphone?.track).toBe(kept?.track);
  });
});

describe('selectOutput', () => {
  it('chooses and remembers the sound output, in a call or not', async () => {
    const f = mediaFixture();
    selectOutput(f.state, f.deps, 'headset-1');
    expect(f.state.outputDeviceId).toBe('headset-1');
    expect(f.stored.get(OUTPUT_STORAGE_KEY)).toBe('headset-1');
    await inCall(f);
    selectOutput(f.state, f.deps, '');
    expect([f.state.outputDeviceId, f.stored.get(OUTPUT_STORAGE_KEY)]).toEqual(['', '']);
  });

  it('a storage that refuses only loses the choice for the next start', () => {
    const f = mediaFixture();
    const storage = {
      setItem: () => {
        throw new Error('QuotaExceededError');
      },
    };
    selectOutput(f.state, { storage }, 'headset-1');
    expect(f.state.outputDeviceId).toBe('headset-1');
  });
});
