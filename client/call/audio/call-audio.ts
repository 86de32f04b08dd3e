// The sound of one call: a single audio graph that plays every remote participant through
// their own gain (0..200 %, which a media element's volume cannot give), and measures the
// level of every participant and of the own microphone for the "who is speaking" ring.
//
//   remote stream ─ source ─┬─ gain ─ destination
//                           └─ analyser
//   own microphone ─ source ─ analyser        (never played back)
//
// Chromium passes received WebRTC audio into a graph only while the stream is also attached
// to a media element. A card may show another stream than the voice's (a shared screen), so
// the graph keeps a muted audio element of its own on every stream it plays.

import { type ChimeKind, playChime } from './chime';
import { LevelDetector, rms } from './level-detector';

/** Level measurements per second: about 10, enough for a ring that follows speech. */
export const LEVEL_INTERVAL_MS = 100;
const ANALYSER_SIZE = 1024;

export interface CallAudioOptions {
  /** A fresh audio context, or null where the page has no Web Audio. */
  createContext?: () => AudioContext | null;
  /** Who is speaking, by key, whenever that set changes. */
  onSpeaking?: (speaking: ReadonlySet<string>) => void;
  /** Whether the graph is playing sound now, whenever that changes. */
  onRunning?: (running: boolean) => void;
  /** A muted media element to hold a played stream open; the page's audio element by default. */
  createHolder?: () => StreamHolder | null;
}

/** What the graph needs of a media element that only holds a stream open. */
export interface StreamHolder {
  srcObject: MediaProvider | null;
  muted: boolean;
}

/** The audio context's output choice, where the page has it (Chromium 110 and later). */
interface SinkChoosing {
  setSinkId?: (sinkId: string) => Promise<void>;
}

function pageHolder(): StreamHolder | null {
  if (typeof document === 'undefined') return null;
  const element = document.createElement('audio');
  element.muted = true;
  element.autoplay = true;
  return element;
}

interface Entry {
  stream: MediaStream;
  source: MediaStreamAudioSourceNode;
  analyser: AnalyserNode;
  gain: GainNode | null;
  detector: LevelDetector;
  holder: StreamHolder | null;
}

function pageAudioContext(): AudioContext | null {
  try {
    return typeof AudioContext === 'undefined' ? null : new AudioContext();
  } catch {
    return null;
  }
}

export class CallAudio {
  private context: AudioContext | null = null;
  private readonly entries = new Map<string, Entry>();
  private timer: ReturnType<typeof setInterval> | null = null;
  private speaking = new Set<string>();
  private samples = new Float32Array(ANALYSER_SIZE);
  private closed = false;

  /** False where the page has no Web Audio: the cards then play the sound themselves. */
  readonly available: boolean;

  constructor(private readonly options: CallAudioOptions = {}) {
    this.context = (options.createContext ?? pageAudioContext)();
    this.available = this.context !== null;
    // The join is a click, so the page may start sound; a context the page holds back
    // (suspended) reports it, and the cards then play the sound themselves meanwhile.
    const context = this.context;
    if (context !== null) {
      context.onstatechange = () => {
        if (this.context === context) options.onRunning?.(context.state === 'running');
      };
      options.onRunning?.(context.state === 'running');
      void context.resume().catch(() => undefined);
    }
  }

  /** Plays a remote participant's stream at the given volume (percent); replaces a former one. */
  play(key: string, stream: MediaStream, percent: number): void {
    const current = this.entries.get(key);
    if (current?.stream === stream && current.gain) {
      this.setVolume(key, percent);
      return;
    }
    this.remove(key);
    const entry = this.connect(stream, true);
    if (!entry) return;
    this.entries.set(key, entry);
    this.setVolume(key, percent);
  }

  /** Measures a stream without playing it (the own microphone); null stops measuring. */
  listen(key: string, stream: MediaStream | null): void {
    if (stream === null) {
      this.remove(key);
      return;
    }
    if (this.entries.get(key)?.stream === stream) return;
    this.remove(key);
    const entry = this.connect(stream, false);
    if (entry) this.entries.set(key, entry);
  }

  /** The keys in the graph now, played or measured. */
  keys(): string[] {
    return [...this.entries.keys()];
  }

  setVolume(key: string, percent: number): void {
    const gain = this.entries.get(key)?.gain;
    if (gain) gain.gain.value = Math.max(0, percent) / 100;
  }

  remove(key: string): void {
    const entry = this.entries.get(key);
    if (!entry) return;
    this.entries.delete(key);
    entry.source.disconnect();
    entry.gain?.disconnect();
    if (entry.holder) entry.holder.srcObject = null;
    if (this.speaking.delete(key)) this.report();
    if (this.entries.size === 0) this.stopTimer();
  }

  /**
   * Sends the call's sound (voices and chimes) to an output device; "" is the system's
   * default. False where the page cannot choose the output of an audio graph: the caller
   * then routes the media elements that play instead.
   */
  async setOutput(deviceId: string): Promise<boolean> {
    const context = this.context as (AudioContext & SinkChoosing) | null;
    if (context === null || typeof context.setSinkId !== 'function') return false;
    await context.setSinkId(deviceId);
    return true;
  }

  /** The join or leave chime, through the same graph (nothing once the call's sound ended). */
  chime(kind: ChimeKind): void {
    if (this.context === null || this.closed) return;
    try {
      playChime(this.context, kind);
    } catch {
      // A chime that cannot be made is simply not heard.
    }
  }

  /** Ends the call's sound: every node and the context go. */
  close(): void {
    if (this.closed) return;
    this.closed = true;
    for (const key of [...this.entries.keys()]) this.remove(key);
    this.stopTimer();
    void this.context?.close().catch(() => undefined);
    this.context = null;
    this.options.onRunning?.(false);
  }

  private connect(stream: MediaStream, play: boolean): Entry | null {
    const context = this.context;
    if (context === null || this.closed || stream.getAudioTracks().length === 0) return null;
    let source: MediaStreamAudioSourceNode;
    try {
      source = context.createMediaStreamSource(stream);
    } catch {
      return null; // an ended track; the next stream change brings a new one
    }
    const analyser = context.createAnalyser();
    analyser.fftSize = ANALYSER_SIZE;
    source.connect(analyser);
    let gain: GainNode | null = null;
    let holder: StreamHolder | null = null;
    if (play) {
      gain = context.createGain();
      source.connect(gain);
      gain.connect(context.destination);
      holder = (this.options.createHolder ?? pageHolder)();
      if (holder) {
        holder.muted = true;
        holder.srcObject = stream;
      }
    }
    this.startTimer();
    return { stream, source, analyser, gain, detector: new LevelDetector(), holder };
  }

  private startTimer(): void {
    this.timer ??= setInterval(() => this.measure(), LEVEL_INTERVAL_MS);
  }

  private stopTimer(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  private measure(): void {
    const now = new Set<string>();
    for (const [key, entry] of this.entries) {
      if (this.samples.length !== entry.analyser.fftSize) this.samples = new Float32Array(entry.analyser.fftSize);
      entry.analyser.getFloatTimeDomainData(this.samples);
      if (entry.detector.update(rms(this.samples))) now.add(key);
    }
    if (now.size === this.speaking.size && [...now].every((key) => this.speaking.has(key))) return;
    this.speaking = now;
    this.report();
  }

  private report(): void {
    this.options.onSpeaking?.(new Set(this.speaking));
  }
}
