// Turns the host's "system-audio-frame" events into a live stereo track: a 44 100 Hz audio
// context whose worklet plays a short queue of chunks into a media-stream destination.
import type { HostClient } from '../../host/host';
import { decodeSystemAudioFrame } from './frame-decoder';
import { SYSTEM_AUDIO_PROCESSOR } from './processor-core';

export const UNSUPPORTED_FORMAT_TEXT = 'WASAPI returned an unsupported sound format';
const SAMPLE_RATE = 44100;

export interface SystemAudioHandle {
  /** One stereo audio track, added by the caller to the shared screen's stream. */
  readonly stream: MediaStream;
  /** Tears the player down; never fails. */
  stop(): Promise<void>;
}

/** The parts of the audio graph the player uses (the Web Audio API in the app). */
export interface PlayerContext {
  readonly audioWorklet: { addModule(url: string): Promise<void> };
  resume(): Promise<void>;
  createMediaStreamDestination(): PlayerDestination;
  close(): Promise<void>;
}
export interface PlayerDestination {
  readonly stream: MediaStream;
}
export interface PlayerWorkletNode {
  readonly port: { postMessage(message: unknown, transfer: Transferable[]): void; close(): void };
  connect(destination: PlayerDestination): unknown;
  disconnect(): void;
}

/** The host commands and the event the player uses. */
export type SystemAudioHost = Pick<HostClient, 'listen' | 'startWasapiCapture' | 'stopWasapiCapture'>;

export interface SystemAudioDeps {
  host: SystemAudioHost;
  /** Same-origin URL of the bundled worklet module. */
  workletUrl: string;
  createContext?: () => PlayerContext;
  createWorkletNode?: (context: PlayerContext) => PlayerWorkletNode;
}

const webAudioContext = (): PlayerContext =>
  new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'interactive' }) as unknown as PlayerContext;

const webAudioWorkletNode = (context: PlayerContext): PlayerWorkletNode =>
  new AudioWorkletNode(context as unknown as AudioContext, SYSTEM_AUDIO_PROCESSOR, {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
  }) as unknown as PlayerWorkletNode;

interface AudioFormatAnswer {
  sample_rate?: unknown;
  channels?: unknown;
  bits_per_sample?: unknown;
}

/** Everything a player holds; each part is released only if it was made. */
class PlayerParts {
  context: PlayerContext | null = null;
  node: PlayerWorkletNode | null = null;
  destination: PlayerDestination | null = null;
  unsubscribe: (() => void) | null = null;

  constructor(private readonly host: SystemAudioHost) {}

  async release(): Promise<void> {
    const unsubscribe = this.unsubscribe;
    this.unsubscribe = null;
    if (unsubscribe) swallow(unsubscribe);
    if (this.node) {
      const node = this.node;
      swallow(() => node.port.close());
      swallow(() => node.disconnect());
    }
    if (this.destination) for (const track of this.destination.stream.getTracks()) track.stop();
    // Runs even when the host refused the start, so a capture already running ends too.
    await this.host.stopWasapiCapture().catch(() => undefined);
    if (this.context) await this.context.close().catch(() => undefined);
  }
}

function swallow(run: () => void): void {
  try {
    run();
  } catch {
    // Tear-down goes on whatever one step says.
  }
}

export async function startSystemAudio(deps: SystemAudioDeps): Promise<SystemAudioHandle> {
  const parts = new PlayerParts(deps.host);
  try {
    const context = (deps.createContext ?? webAudioContext)();
    parts.context = context;
    await context.audioWorklet.addModule(deps.workletUrl);
    await context.resume();
    const node = (deps.createWorkletNode ?? webAudioWorkletNode)(context);
    parts.node = node;
    const destination = context.createMediaStreamDestination();
    parts.destination = destination;
    node.connect(destination);
    // Subscribed before the capture starts, so its first event is not lost.
    parts.unsubscribe = await deps.host.listen('system-audio-frame', (event) => {
      const samples = decodeSystemAudioFrame(asBytes(event.payload));
      if (samples) node.port.postMessage({ samples, channels: 2 }, [samples.buffer]);
    });
    const format = ((await deps.host.startWasapiCapture()) ?? {}) as AudioFormatAnswer;
    if (format.sample_rate !== SAMPLE_RATE || format.channels !== 2 || format.bits_per_sample !== 16) {
      throw new Error(UNSUPPORTED_FORMAT_TEXT);
    }
  } catch (failure) {
    await parts.release();
    throw failure;
  }
  const stream = (parts.destination as PlayerDestination).stream;
  let stopped = false;
  return {
    stream,
    async stop() {
      if (stopped) return;
      stopped = true;
      await parts.release();
    },
  };
}

function asBytes(payload: unknown): ArrayLike<number> {
  if (Array.isArray(payload) || payload instanceof Uint8Array) return payload;
  return [];
}
