// The call's sound, as the call view drives it: whose voice plays from which stream, and
// where the sound goes.
import { describe, expect, it, vi } from 'vitest';
import type { Participant } from '../../call';
import { FakeMediaStream, FakeTrack } from '../../testing/call/fake-media';
import { applyOutput, SELF_SOUND_KEY, syncVoices } from './callSound';

const media = (...kinds: ('audio' | 'video')[]) =>
  new FakeMediaStream(kinds.map((kind) => new FakeTrack(kind))) as unknown as MediaStream;

function person(id: string, camera: MediaStream | null, screen: MediaStream | null = null): Participant {
  return {
    id,
    name: id,
    stream: screen ?? camera,
    label: screen ? 'screenshare' : 'camera',
    camera,
    screen,
    cameraOff: false,
    micOff: false,
  };
}

function graph() {
  const played = new Map<string, MediaStream>();
  const listened = new Map<string, MediaStream | null>();
  const audio = {
    play: vi.fn((key: string, stream: MediaStream) => void played.set(key, stream)),
    listen: vi.fn((key: string, stream: MediaStream | null) => void listened.set(key, stream)),
    remove: vi.fn((key: string) => void played.delete(key)),
    keys: () => [...played.keys(), ...listened.keys()],
  };
  const sound = { audio: audio as never, volume: () => 100 };
  return { sound, played, listened, audio };
}

describe('syncVoices', () => {
  it('plays everyone from the camera stream, a screen sharer and someone without a camera too', () => {
    const { sound, played } = graph();
    const aCamera = media('audio', 'video');
    const aScreen = media('video');
    const bVoice = media('audio');
    syncVoices(sound, [person('a', aCamera, aScreen), person('b', bVoice), person('c', null, media('video'))], {
      stream: null,
      micEnabled: true,
    });
    expect([...played]).toEqual([
      ['a', aCamera],
      ['b', bVoice],
    ]);
  });

  it('drops who left or lost their voice, and measures the own microphone only while it is on', () => {
    const { sound, played, listened, audio } = graph();
    const own = media('audio', 'video');
    syncVoices(sound, [person('a', media('audio')), person('b', media('audio'))], { stream: own, micEnabled: true });
    expect(listened.get(SELF_SOUND_KEY)).toBe(own);
    syncVoices(sound, [person('a', media('video'))], { stream: own, micEnabled: false });
    expect([...played.keys()]).toEqual([]);
    expect(audio.remove).toHaveBeenCalledWith('a');
    expect(audio.remove).toHaveBeenCalledWith('b');
    expect(audio.remove).not.toHaveBeenCalledWith(SELF_SOUND_KEY);
    expect(listened.get(SELF_SOUND_KEY)).toBeNull();
  });
});

describe('applyOutput', () => {
  it('routes the graph and every view that can choose; a refusal of one leaves the others', async () => {
    const audio = { setOutput: vi.fn(async () => true) };
    const refusing = { setSinkId: vi.fn(async () => Promise.reject(new Error('NotFoundError'))) };
    const choosing = { setSinkId: vi.fn(async () => undefined) };
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    try {
      await applyOutput(audio, [refusing, {}, choosing], 'headset-1');
    } finally {
      warn.mockRestore();
    }
    expect(audio.setOutput).toHaveBeenCalledWith('headset-1');
    expect(refusing.setSinkId).toHaveBeenCalledWith('headset-1');
    expect(choosing.setSinkId).toHaveBeenCalledWith('headset-1');
  });
});
