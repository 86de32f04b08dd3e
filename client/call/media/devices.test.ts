import { afterEach, describe, expect, it, vi } from 'vitest';
import { joinRoom } from '../join-leave';
import { FakeTrack } from '../testing/fake-media';
import { domError, mediaFixture } from '../testing/media-fixture';
import { refreshDevices, selectDevice, toggleCamera, toggleMicrophone } from './devices';

afterEach(() => vi.useRealTimers());

async function inCall(f: ReturnType<typeof mediaFixture>) {
  await joinRoom(f.state, f.side, f.deps, f.room);
  const conn = f.connections[0];
  conn?.handshake();
  conn?.admit();
  return conn;
}

describe('microphone and camera switches', () => {
  it('outside a call the microphone flag flips and the camera switch does nothing', () => {
    const f = mediaFixture();
    toggleMicrophone(f.state);
    toggleCamera(f.state);
    expect([f.state.micEnabled, f.state.cameraEnabled]).toEqual([false, true]);
  });

  it('in a call each switch sets its own kind of track only', async () => {
    const f = mediaFixture();
    await inCall(f);
    toggleMicrophone(f.state);
    toggleCamera(f.state);
    // The microphone the call sends is the noise filter's track.
    const mic = f.noise.made[0]?.track;
    const cam = f.captured[1];
    expect([mic?.enabled, cam?.enabled]).toEqual([false, false]);
    toggleCamera(f.state);
    expect([mic?.enabled, cam?.enabled]).toEqual([false, true]);
  });
});

describe('refreshDevices', () => {
  it('keeps capture devices in order and names unlabelled ones', async () => {
    const f = mediaFixture();
    f.enumerateDevices.mockResolvedValueOnce([
      { deviceId: 'm1', label: '', kind: 'audioinput' },
      { deviceId: 's1', label: 'Speakers', kind: 'audiooutput' },
      { deviceId: 'c1', label: '', kind: 'videoinput' },
      { deviceId: 'm2', label: 'USB', kind: 'audioinput' },
    ] as MediaDeviceInfo[]);
    await refreshDevices(f.state, f.deps);
    expect(f.state.devices).toEqual([
      { deviceId: 'm1', label: 'Микрофон', kind: 'audioinput' },
      { deviceId: 'c1', label: 'Камера', kind: 'videoinput' },
      { deviceId: 'm2', label: 'USB', kind: 'audioinput' },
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
    await joinRoom(f.state, f.side, f.deps, f.room);
    const constraints = f.getUserMedia.mock.calls[0]?.[0];
    expect((constraints?.video as MediaTrackConstraints).deviceId).toEqual({ exact: 'cam-2' });
    expect((constraints?.audio as MediaTrackConstraints).deviceId).toBeUndefined();
  });

  it('switches the microphone mid-call on its sender, keeping the camera and stopping the old one', async () => {
    const f = mediaFixture();
    const conn = await inCall(f);
    const [oldMic, cam] = f.captured;
    toggleMicrophone(f.state);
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
    expect(pc?.addTrack).toHaveBeenCalledTimes(2);
    expect(pc?.senders.map((s) => s.track)).toEqual([newMic, cam]);
  });

  it.each([
    {
      name: 'the device cannot be captured',
      kind: 'videoinput' as const,
      fail: (f: ReturnType<typeof mediaFixture>) =>
        f.getUserMedia.mockRejectedValueOnce(domError('NotReadableError', 'Could not start video source')),
      text: 'Не удалось переключить камеру: Could not start video source',
    },
    {
      name: 'the device gives no track',
      kind: 'audioinput' as const,
      fail: (f: ReturnType<typeof mediaFixture>) =>
        f.getUserMedia.mockResolvedValueOnce({ getTracks: () => [] } as unknown as MediaStream),
      text: 'Не удалось переключить микрофон: Устройство не передало медиапоток.',
    },
    {
      name: 'the capture fails with a bare value',
      kind: 'audioinput' as const,
      fail: (f: ReturnType<typeof mediaFixture>) => f.getUserMedia.mockRejectedValueOnce('x'),
      text: 'Не удалось переключить микрофон: Что-то пошло не так. Попробуйте ещё раз.',
    },
  ])('keeps the old device when $name', async ({ kind, fail, text }) => {
    const f = mediaFixture();
    await inCall(f);
    const before = f.state.localStream;
    fail(f);
    await selectDevice(f.state, f.side, f.deps, kind, 'other');
    expect(f.state.errorText).toBe(text);
    expect(f.state.localStream).toBe(before);
    expect(f.captured.slice(0, 2).every((t) => t.stop.mock.calls.length === 0)).toBe(true);
  });

  it('releases a captured track the call could not take', async () => {
    const f = mediaFixture();
    await inCall(f);
    const session = f.sessions[0];
    if (session) session.replaceTrack = async () => Promise.reject(new Error('Локальный поток уже закрыт.'));
    await selectDevice(f.state, f.side, f.deps, 'audioinput', 'mic-2');
    expect(f.state.errorText).toBe('Не удалось переключить микрофон: Локальный поток уже закрыт.');
    expect((f.captured[2] as FakeTrack).stop).toHaveBeenCalled();
    // The new filter ends too; the call keeps the first microphone and its filter.
    const [kept, dropped] = f.noise.made;
    expect(dropped?.close).toHaveBeenCalled();
    expect(kept?.close).not.toHaveBeenCalled();
    expect(f.side.microphone?.track).toBe(kept?.track);
  });
});
