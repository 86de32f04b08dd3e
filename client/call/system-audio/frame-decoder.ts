// Turns one "system-audio-frame" payload (the host's PCM bytes: 16-bit little-endian,
// interleaved stereo at 44 100 Hz) into the float samples the worklet plays.

/** Bytes per stereo frame of 16-bit samples. */
const BYTES_PER_FRAME = 4;

/**
 * Decodes the payload; answers null when it holds not even one whole stereo frame.
 * Trailing bytes of a partial frame are dropped so left and right never swap.
 */
export function decodeSystemAudioFrame(payload: ArrayLike<number>): Float32Array | null {
  const usable = payload.length - (payload.length % BYTES_PER_FRAME);
  if (usable <= 0) return null;
  const samples = new Float32Array(usable / 2);
  for (let i = 0, s = 0; i < usable; i += 2, s += 1) {
    const lo = (payload[i] ?? 0) & 0xff;
    const hi = (payload[i + 1] ?? 0) & 0xff;
    // Sign-extend the 16-bit value: shifting into the top of a 32-bit int and back.
    samples[s] = ((((hi << 8) | lo) << 16) >> 16) / 32768;
  }
  return samples;
}
