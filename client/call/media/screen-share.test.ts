import { afterEach, describe, expect, it, vi } from 'vitest';
import { joinRoom } from '../join-leave';
import { FakeMediaStream, FakeTrack } from '../../testing/call/fake-media';
import { domError, mediaFixture, type MediaFixtureOptions } from '../../testing/call/media-fixture';
import {
  isWindows11,
  NOTE_EXCLUSION_CONFIRMED,
  NOTE_PLAYER,
  NOTE_PLAYER_FAILED,
  NOTE_WINDOWS_10,
  startScreenShare,
  stopScreenShare,
} from './screen-share';

afterEach(() => vi.useRealTimers());

async function sharing(options: MediaFixtureOptions) {
  const f = mediaFixture(options);
  await joinRoom(f.state, f.side, f.deps, f.room, { ended: () => undefined, notice: () => undefined });
  const conn = f.connections[0];
  conn?.handshake();
  conn?.admit();
  await startScreenShare(f.state, f.side, f.deps);
  return { f, conn, screen: conn?.up.find((s) => s.localId === 'screenshare') };
}

const WIN11 = { major: 10, build: 22000 };

describe('the Windows 11 test', () => {
  it.each([
    [{ major: 10, build: 22000 }, true],
    [{ major: 10, build: 21999 }, false],
    [{ major: 11, build: 0 }, true],
    [{ major: 6, build: 30000 }, false],
    [null, false],
  ])('%j → %s', (version, expected) => {
    expect(isWindows11(version)).toBe(expected);
  });
});

describe('startScreenShare', () => {
  it('on Windows 10 asks for no audio and publishes the screen with the Windows 10 note', async () => {
    const { f, screen } = await sharing({ windowsVersion: { major: 10, build: 19045 } });
    expect(f.getDisplayMedia.mock.calls[0]?.[0]).toEqual({
      video: { frameRate: { ideal: 15, max: 30 }, width: { max: 1920 } },
      audio: false,
      systemAudio: 'exclude',
      windowAudio: 'system',
      selfBrowserSurface: 'exclude',
      surfaceSwitching: 'include',
    });
    expect(f.state.screenAudioNote).toBe(NOTE_WINDOWS_10);
    expect(screen?.label).toBe('screenshare');
    expect(f.deps.startSystemAudio).not.toHaveBeenCalled();
  });

  it('on Windows 11 keeps a capture audio track that confirms the exclusion', async () => {
    const { f, screen } = await sharing({ windowsVersion: WIN11, displayAudio: { restrictOwnAudio: true } });
    const options = f.getDisplayMedia.mock.calls[0]?.[0] as Record<string, unknown>;
    expect(options.audio).toEqual({ restrictOwnAudio: true, suppressLocalAudioPlayback: true });
    expect(options.systemAudio).toBe('include');
    expect(f.state.screenAudioNote).toBe(NOTE_EXCLUSION_CONFIRMED);
    expect(f.deps.startSystemAudio).not.toHaveBeenCalled();
    expect(screen?.media?.getAudioTracks()).toEqual([f.displayTracks[1]]);
  });

  it.each([
    { name: 'without capture audio', displayAudio: null },
    { name: 'with audio that does not confirm the exclusion', displayAudio: {} },
  ])('on Windows 11 $name puts the system sound player track in its place', async ({ displayAudio }) => {
    const { f, screen } = await sharing({ windowsVersion: WIN11, displayAudio });
    expect(f.state.screenAudioNote).toBe(NOTE_PLAYER);
    expect(f.side.systemAudioHandle).toBe(f.player);
    expect(screen?.media?.getAudioTracks()).toEqual([f.playerTrack]);
    for (const track of f.displayTracks.filter((t) => t.kind === 'audio')) expect(track.stop).toHaveBeenCalled();
  });

  it('goes on without sound when the player fails', async () => {
    const f0 = mediaFixture({ windowsVersion: WIN11 });
    vi.mocked(f0.deps.startSystemAudio).mockRejectedValueOnce('Захват системного звука уже работает.');
    await joinRoom(f0.state, f0.side, f0.deps, f0.room, { ended: () => undefined, notice: () => undefined });
    f0.connections[0]?.handshake();
    f0.connections[0]?.admit();
    await startScreenShare(f0.state, f0.side, f0.deps);
    expect(f0.state.screenAudioNote).toBe(NOTE_PLAYER_FAILED);
    expect(f0.state.screenStream?.getAudioTracks()).toEqual([]);
    expect(f0.connections[0]?.up.map((s) => s.localId)).toEqual(['camera', 'screenshare']);
  });

  it.each([
    { name: 'a cancelled picker is no failure', failure: domError('NotAllowedError', 'Permission denied'), kind: null },
    {
      name: 'another capture failure fails with its kind',
      failure: domError('NotReadableError', 'Could not start video source'),
      kind: 'device-busy',
    },
  ])('$name and leaves no share', async ({ failure, kind }) => {
    const f = mediaFixture();
    await joinRoom(f.state, f.side, f.deps, f.room, { ended: () => undefined, notice: () => undefined });
    f.getDisplayMedia.mockRejectedValueOnce(failure);
    const sharing = startScreenShare(f.state, f.side, f.deps);
    if (kind === null) await expect(sharing).resolves.toBeUndefined();
    else await expect(sharing).rejects.toMatchObject({ kind, device: 'screen' });
    expect(f.state.screenAudioNote).toBeNull();
    expect(f.state.screenStream).toBeNull();
  });

  it("fails with the host's failure when the host cannot tell the Windows version", async () => {
    const f = mediaFixture();
    await joinRoom(f.state, f.side, f.deps, f.room, { ended: () => undefined, notice: () => undefined });
    f.bridge.failures.set('windows_version', 'command windows_version not found');
    await expect(startScreenShare(f.state, f.side, f.deps)).rejects.toBe('command windows_version not found');
    expect(f.getDisplayMedia).not.toHaveBeenCalled();
  });

  it('does nothing without a call or while a share runs', async () => {
    const f = mediaFixture();
    await startScreenShare(f.state, f.side, f.deps);
    await joinRoom(f.state, f.side, f.deps, f.room, { ended: () => undefined, notice: () => undefined });
    await startScreenShare(f.state, f.side, f.deps);
    await startScreenShare(f.state, f.side, f.deps);
    expect(f.getDisplayMedia).toHaveBeenCalledTimes(1);
  });

  it('ignores a second start while the picker of the first is open', async () => {
    const f = mediaFixture();
    await joinRoom(f.state, f.side, f.deps, f.room, { ended: () => undefined, notice: () => undefined });
    f.connections[0]?.handshake();
    f.connections[0]?.admit();
    const first = startScreenShare(f.state, f.side, f.deps);
    await startScreenShare(f.state, f.side, f.deps);
    await first;
    expect(f.getDisplayMedia).toHaveBeenCalledTimes(1);
    expect(f.state.screenStream).not.toBeNull();
  });

  it('releases the capture and the player when the call ended while the picker was open', async () => {
    const f = mediaFixture({ windowsVersion: WIN11 });
    await joinRoom(f.state, f.side, f.deps, f.room, { ended: () => undefined, notice: () => undefined });
    f.getDisplayMedia.mockImplementationOnce(async () => {
      f.state.callSession = null;
      const video = new FakeTrack('video');
      f.displayTracks.push(video);
      return new FakeMediaStream([video]) as unknown as MediaStream;
    });
    await startScreenShare(f.state, f.side, f.deps);
    expect(f.displayTracks[0]?.stop).toHaveBeenCalled();
    expect(f.player.stop).toHaveBeenCalled();
    expect([f.state.screenStream, f.side.systemAudioHandle]).toEqual([null, null]);
  });
});

describe('end of a share', () => {
  it('through the platform control unpublishes, stops the player and clears the note', async () => {
    const { f, screen } = await sharing({ windowsVersion: WIN11 });
    f.displayTracks[0]?.end();
    await vi.advanceTimersByTimeAsync(0);
    expect(screen?.closed).toBe(true);
    expect(f.state.screenStream).toBeNull();
    expect(f.player.stop).toHaveBeenCalledTimes(1);
    expect(f.playerTrack.stop).toHaveBeenCalled();
    expect(f.side.systemAudioHandle).toBeNull();
    expect(f.state.screenAudioNote).toBeNull();
  });

  it('the stop button unpublishes, stops every track and the player once', async () => {
    const { f, screen } = await sharing({ windowsVersion: WIN11 });
    await stopScreenShare(f.state, f.side);
    expect(screen?.closed).toBe(true);
    expect(f.displayTracks[0]?.stop).toHaveBeenCalled();
    expect(f.player.stop).toHaveBeenCalledTimes(1);
    expect([f.state.screenStream, f.side.systemAudioHandle, f.state.screenAudioNote]).toEqual([null, null, null]);
    await stopScreenShare(f.state, f.side);
    expect(f.player.stop).toHaveBeenCalledTimes(1);
  });

  it('a share survives a reconnection and is published again with the camera', async () => {
    const { f, conn } = await sharing({});
    conn?.socketClosed();
    await vi.advanceTimersByTimeAsync(1500);
    const next = f.connections[1];
    next?.handshake();
    next?.admit();
    expect(next?.up.map((s) => s.localId)).toEqual(['camera', 'screenshare']);
  });
});
