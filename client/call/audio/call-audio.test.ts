import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeAudioContext } from '../../testing/call/fake-audio';
import { FakeMediaStream, FakeTrack } from '../../testing/call/fake-media';
import { CallAudio, LEVEL_INTERVAL_MS } from './call-audio';

const audioStream = () => new FakeMediaStream([new FakeTrack('audio'), new FakeTrack('video')]);
const asStream = (stream: FakeMediaStream) => stream as unknown as MediaStream;

function rig() {
  const levels = new Map<object, number>();
  const context = new FakeAudioContext(levels);
  const reports: string[][] = [];
  const audio = new CallAudio({
    createContext: () => context as unknown as AudioContext,
    onSpeaking: (speaking) => reports.push([...speaking].sort()),
  });
  return { levels, context, reports, audio };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('CallAudio playback', () => {
  it('plays each participant through its own gain into the one destination', () => {
    const { context, audio } = rig();
    audio.play('a', asStream(audioStream()), 150);
    audio.play('b', asStream(audioStream()), 0);
    expect(context.gains.map((gain) => gain.gain.value)).toEqual([1.5, 0]);
    expect(context.gains.every((gain) => gain.targets[0] === context.destination)).toBe(true);
    audio.setVolume('a', 50);
    expect(context.gains[0]?.gain.value).toBe(0.5);
  });

  it('keeps the nodes when the same stream comes again, and swaps them for a new stream', () => {
    const { context, audio } = rig();
    const first = audioStream();
    audio.play('a', asStream(first), 100);
    audio.play('a', asStream(first), 80);
    expect(context.sources).toHaveLength(1);
    expect(context.gains[0]?.gain.value).toBe(0.8);
    audio.play('a', asStream(audioStream()), 80);
    expect(context.sources).toHaveLength(2);
    expect(context.sources[0]?.disconnect).toHaveBeenCalled();
    expect(context.gains[0]?.disconnect).toHaveBeenCalled();
  });

  it('never plays the own microphone back', () => {
    const { context, audio } = rig();
    audio.listen('self', asStream(audioStream()));
    expect(context.gains).toHaveLength(0);
    expect(context.sources[0]?.targets.includes(context.destination)).toBe(false);
  });

  it('takes no stream without audio, and does nothing without Web Audio', () => {
    const { context, audio } = rig();
    audio.play('a', asStream(new FakeMediaStream([new FakeTrack('video')])), 100);
    expect(context.sources).toHaveLength(0);
    const none = new CallAudio({ createContext: () => null });
    expect(none.available).toBe(false);
    none.play('a', asStream(audioStream()), 100);
    none.close();
  });

  it('close disconnects everything and closes the context once', () => {
    const { context, audio } = rig();
    audio.play('a', asStream(audioStream()), 100);
    audio.close();
    audio.close();
    expect(context.sources[0]?.disconnect).toHaveBeenCalled();
    expect(context.close).toHaveBeenCalledTimes(1);
    audio.play('b', asStream(audioStream()), 100);
    expect(context.sources).toHaveLength(1);
  });
});

describe('CallAudio chime', () => {
  it.each([
    ['join', [660, 880]],
    ['leave', [660, 440]],
  ] as const)('%s: two soft notes straight to the output, none after close', (kind, notes) => {
    const { context, audio } = rig();
    audio.chime(kind);
    expect(context.oscillators.map((oscillator) => oscillator.frequency.value)).toEqual(notes);
    expect(context.oscillators.every((oscillator) => oscillator.stop.mock.calls.length === 1)).toBe(true);
    const peaks = context.gains.flatMap((gain) => gain.gain.linearRampToValueAtTime.mock.calls.map((call) => call[0]));
    expect(Math.max(...peaks)).toBeLessThanOrEqual(0.1);
    expect(context.gains.every((gain) => gain.targets[0] === context.destination)).toBe(true);
    audio.close();
    audio.chime(kind);
    expect(context.oscillators).toHaveLength(2);
  });
});

describe('CallAudio speaking', () => {
  it('reports only the loud participant, and only when the set changes', () => {
    const { levels, reports, audio } = rig();
    const loud = audioStream();
    const quiet = audioStream();
    levels.set(loud, 0.2);
    levels.set(quiet, 0.002);
    audio.play('a', asStream(loud), 100);
    audio.play('b', asStream(quiet), 100);
    vi.advanceTimersByTime(LEVEL_INTERVAL_MS * 5);
    expect(reports).toEqual([['a']]);
    levels.set(loud, 0);
    vi.advanceTimersByTime(LEVEL_INTERVAL_MS * 10);
    expect(reports).toEqual([['a'], []]);
  });

  it('measures the own microphone under its key and forgets it when it goes', () => {
    const { levels, reports, audio } = rig();
    const mic = audioStream();
    levels.set(mic, 0.3);
    audio.listen('self', asStream(mic));
    vi.advanceTimersByTime(LEVEL_INTERVAL_MS);
    audio.listen('self', null);
    expect(reports).toEqual([['self'], []]);
  });

  it('stops measuring once nobody is left', () => {
    const { audio } = rig();
    audio.play('a', asStream(audioStream()), 100);
    expect(vi.getTimerCount()).toBe(1);
    audio.remove('a');
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('CallAudio stream holders and output', () => {
  function holderRig() {
    const context = new FakeAudioContext(new Map());
    const holders: { srcObject: MediaProvider | null; muted: boolean }[] = [];
    const audio = new CallAudio({
      createContext: () => context as unknown as AudioContext,
      createHolder: () => {
        const holder = { srcObject: null as MediaProvider | null, muted: false };
        holders.push(holder);
        return holder;
      },
    });
    return { context, holders, audio };
  }

  it('holds every played stream open with a muted element of its own, released with it', () => {
    const { holders, audio } = holderRig();
    const voice = asStream(audioStream());
    audio.play('a', voice, 100);
    audio.listen('self', asStream(audioStream()));
    // Only what is played needs holding; the own microphone is local.
    expect(holders).toEqual([{ srcObject: voice, muted: true }]);
    audio.remove('a');
    expect(holders[0]?.srcObject).toBeNull();
  });

  it('sends the graph to the chosen output where the page can, and says when it cannot', async () => {
    const { context, audio } = holderRig();
    await expect(audio.setOutput('headset-1')).resolves.toBe(true);
    expect(context.sinkId).toBe('headset-1');
    const old = new FakeAudioContext(new Map()) as unknown as Record<string, unknown>;
    delete old['setSinkId'];
    const without = new CallAudio({ createContext: () => old as unknown as AudioContext });
    await expect(without.setOutput('headset-1')).resolves.toBe(false);
    await expect(new CallAudio({ createContext: () => null }).setOutput('x')).resolves.toBe(false);
  });
});
