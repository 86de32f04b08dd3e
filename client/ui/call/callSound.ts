// The sound of the call view: the engine's audio graph for this call, who is speaking (by
// participant id, the own card under SELF_SOUND_KEY) and the per-person volumes, made
// reactive for the cards.

import { reactive, ref, toRaw, type InjectionKey, type Ref } from 'vue';
import { CallAudio, type Participant, type VolumeStore } from '../../call';

/** The own microphone's key in the graph; conference ids are never empty. */
export const SELF_SOUND_KEY = '';

export interface CallSound {
  audio: CallAudio;
  /** The graph plays sound now; while not, the video views play it themselves. */
  running: Ref<boolean>;
  /** Keys of the people speaking now. */
  speaking: Set<string>;
  volume(name: string): number;
  /** Sets and remembers one person's volume and applies it to their sound at once. */
  setVolume(id: string, name: string, percent: number): void;
}

export const callSoundKey: InjectionKey<CallSound> = Symbol('tamsell.callSound');

export function createCallSound(volumes: VolumeStore, createContext?: () => AudioContext | null): CallSound {
  const shown = reactive(new Map<string, number>());
  const speaking = reactive(new Set<string>());
  const running = ref(false);
  const audio = new CallAudio({
    createContext,
    onRunning: (now) => {
      running.value = now;
    },
    onSpeaking: (now) => {
      for (const key of [...speaking]) if (!now.has(key)) speaking.delete(key);
      for (const key of now) speaking.add(key);
    },
  });
  return {
    audio,
    running,
    speaking,
    volume: (name) => shown.get(name) ?? volumes.get(name),
    setVolume(id, name, percent) {
      const kept = volumes.set(name, percent);
      shown.set(name, kept);
      audio.setVolume(id, kept);
    },
  };
}

/**
 * Everyone's voice plays through the graph at their own volume, always from their camera
 * stream (camera and microphone), whatever their card shows: a shared screen carries no
 * microphone. Someone without a voice stream is not in the graph; the own microphone is
 * measured (never played) while it is on.
 */
export function syncVoices(
  sound: Pick<CallSound, 'audio' | 'volume'>,
  remotes: readonly Participant[],
  own: { stream: MediaStream | null; micEnabled: boolean },
): void {
  const heard = new Set<string>();
  for (const participant of remotes) {
    const voice = participant.camera;
    if (!voice || voice.getAudioTracks().length === 0) continue;
    heard.add(participant.id);
    sound.audio.play(participant.id, toRaw(voice), sound.volume(participant.name));
  }
  for (const key of sound.audio.keys()) if (key !== SELF_SOUND_KEY && !heard.has(key)) sound.audio.remove(key);
  const mic = own.micEnabled && own.stream !== null && own.stream.getAudioTracks().length > 0;
  sound.audio.listen(SELF_SOUND_KEY, mic ? toRaw(own.stream) : null);
}

/** A media element that can choose its output (Chromium's HTMLMediaElement.setSinkId). */
interface SinkElement {
  setSinkId?: (sinkId: string) => Promise<void>;
}

/**
 * Sends the call's sound to the chosen output: the audio graph where the page can route
 * it, and the video views too (they play the sound themselves while the graph cannot). A
 * device that went away leaves the sound where it was, with a line in the log.
 */
export async function applyOutput(
  audio: Pick<CallAudio, 'setOutput'>,
  views: Iterable<SinkElement>,
  deviceId: string,
): Promise<void> {
  try {
    await audio.setOutput(deviceId);
  } catch (failure) {
    console.warn('Unable to choose the sound output of the call:', failure);
  }
  for (const view of views) {
    if (typeof view.setSinkId !== 'function') continue;
    try {
      await view.setSinkId(deviceId);
    } catch (failure) {
      console.warn('Unable to choose the sound output of a video view:', failure);
    }
  }
}
