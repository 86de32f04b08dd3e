// The sound of the call view: the engine's audio graph for this call, who is speaking (by
// participant id, the own card under SELF_SOUND_KEY) and the per-person volumes, made
// reactive for the cards.

import { reactive, ref, type InjectionKey, type Ref } from 'vue';
import { CallAudio, type VolumeStore } from '../../call';

/** The own microphone's key in the graph; conference ids are never empty. */
export const SELF_SOUND_KEY = '';

/**
 * A shared screen's sound in the graph: apart from the person's voice, so their speaking ring
 * and volume stay on the voice alone. A conference id never holds a line break.
 */
export function screenSoundKey(id: string): string {
  return `${id}\nscreen`;
}

/** The remembered volume of someone's shared screen, apart from their voice's. */
export function screenVolumeName(name: string): string {
  return `${name} (экран)`;
}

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
