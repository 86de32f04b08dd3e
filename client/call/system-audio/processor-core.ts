// The playing logic of the "tamsell-system-audio" worklet, kept free of audio-thread
// globals so it runs (and is tested) in plain Node; worklet.ts only wraps it.

/** Name under which the worklet registers `TamsellSystemAudio`. */
export const SYSTEM_AUDIO_PROCESSOR = 'tamsell-system-audio';

/** Upper bound of queued chunks: with chunks of at most 2048 frames about 1.1 s of sound. */
export const MAX_QUEUED_CHUNKS = 24;

/** What the main thread posts for each host event. */
export interface SystemAudioMessage {
  samples: Float32Array;
  channels: 2;
}

interface Chunk {
  samples: Float32Array;
  /** Next stereo frame to play from `samples`. */
  frame: number;
}

export class SystemAudioQueue {
  private readonly queue: Chunk[] = [];

  /** Queued chunks, oldest first (read by tests and diagnostics). */
  get chunks(): readonly Readonly<Chunk>[] {
    return this.queue;
  }

  /** Takes one message; anything but interleaved stereo floats is ignored. */
  accept(message: unknown): void {
    if (typeof message !== 'object' || message === null) return;
    const { samples, channels } = message as { samples?: unknown; channels?: unknown };
    if (!(samples instanceof Float32Array) || channels !== 2) return;
    this.queue.push({ samples, frame: 0 });
    // Dropping the oldest chunks keeps the track close to the live sound when the
    // host delivers faster than the rendering plays.
    if (this.queue.length > MAX_QUEUED_CHUNKS) this.queue.splice(0, this.queue.length - MAX_QUEUED_CHUNKS);
  }

  /**
   * Fills one render block. `outputs` is the processor's outputs argument; only the
   * first output's first two channels are written. Missing frames stay silent.
   */
  render(outputs: readonly (readonly Float32Array[])[]): void {
    const output = outputs[0];
    if (!output || output.length < 2) return;
    const left = output[0] as Float32Array;
    const right = output[1] as Float32Array;
    left.fill(0);
    right.fill(0);
    const blockFrames = left.length;
    let position = 0;
    while (position < blockFrames && this.queue.length > 0) {
      const chunk = this.queue[0] as Chunk;
      const chunkFrames = chunk.samples.length >> 1;
      const count = Math.min(chunkFrames - chunk.frame, blockFrames - position);
      for (let i = 0; i < count; i += 1) {
        const source = (chunk.frame + i) * 2;
        left[position + i] = chunk.samples[source] as number;
        right[position + i] = chunk.samples[source + 1] as number;
      }
      chunk.frame += count;
      position += count;
      if (chunk.frame >= chunkFrames) this.queue.shift();
    }
  }
}
