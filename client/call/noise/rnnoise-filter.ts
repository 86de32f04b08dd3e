// The noise filter of the running page: RNNoise (the @sapphi-red/web-noise-suppressor build)
// in an audio worklet of its own 48 kHz context, the model's one rate.
//
//   capture ─ source ─ RNNoise worklet (mono) ─ media-stream destination ─ sent track
//
// The worklet module and the .wasm are files of the page's own origin (Vite assets), as the
// content policy wants; compiling WebAssembly needs 'wasm-unsafe-eval' in script-src. The
// binary is read with XMLHttpRequest, not fetch: the Linux shell's own scheme (Qt 6.4)
// refuses fetch() but serves XMLHttpRequest as it is CORS-enabled.
import workletUrl from '@sapphi-red/web-noise-suppressor/rnnoiseWorklet.js?url';
import wasmUrl from '@sapphi-red/web-noise-suppressor/rnnoise.wasm?url';
import simdWasmUrl from '@sapphi-red/web-noise-suppressor/rnnoise_simd.wasm?url';
import type { CreateNoiseFilter, NoiseFilter } from './microphone-feed';

const SAMPLE_RATE = 48000;
/** A context the page holds back (no user gesture yet) would send silence: give up on it. */
const RESUME_LIMIT_MS = 1000;

// The smallest module with one SIMD instruction (the check the library itself makes).
const SIMD_PROBE = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11,
]);

export interface RnnoiseAssets {
  workletUrl: string;
  wasmUrl: string;
  simdWasmUrl: string;
}

export const BUNDLED_RNNOISE: RnnoiseAssets = { workletUrl, wasmUrl, simdWasmUrl };

function readBinary(url: string): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open('GET', url);
    request.responseType = 'arraybuffer';
    // The shell's scheme cannot send a status, so 0 with a body is a success too.
    request.onload = () => {
      const body = request.response as ArrayBuffer | null;
      if ((request.status === 200 || request.status === 0) && body && body.byteLength > 0) resolve(body);
      else reject(new Error(`${url} answered ${request.status}`));
    };
    request.onerror = () => reject(new Error(`${url} could not be read`));
    request.send();
  });
}

async function resumeWithin(context: AudioContext, ms: number): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<void>((resolve) => (timer = setTimeout(resolve, ms)));
  await Promise.race([context.resume(), late]);
  clearTimeout(timer);
  if (context.state !== 'running') throw new Error(`the noise filter's audio context stays ${context.state}`);
}

/** Filters for every microphone of the run; the binary is read and checked once. */
export function createRnnoiseFilters(assets: RnnoiseAssets = BUNDLED_RNNOISE): CreateNoiseFilter {
  let binary: Promise<ArrayBuffer> | null = null;
  const loadBinary = async () => {
    const bytes = await readBinary(WebAssembly.validate(SIMD_PROBE) ? assets.simdWasmUrl : assets.wasmUrl);
    // Compiled here first: a policy without 'wasm-unsafe-eval' refuses it here, where the
    // failure can be seen, rather than only inside the worklet, which would then send silence.
    await WebAssembly.compile(bytes);
    return bytes;
  };
  return async (capture) => {
    binary ??= loadBinary().catch((failure: unknown) => {
      binary = null; // a later call may try again
      throw failure;
    });
    const [library, wasmBinary] = await Promise.all([import('@sapphi-red/web-noise-suppressor'), binary]);
    const context = new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'interactive' });
    try {
      await context.audioWorklet.addModule(assets.workletUrl);
      await resumeWithin(context, RESUME_LIMIT_MS);
      const source = context.createMediaStreamSource(new MediaStream([capture]));
      const node = new library.RnnoiseWorkletNode(context, { maxChannels: 1, wasmBinary });
      // One channel in: a stereo microphone is mixed down rather than half filtered.
      node.channelCount = 1;
      node.channelCountMode = 'explicit';
      const destination = context.createMediaStreamDestination();
      destination.channelCount = 1;
      source.connect(node).connect(destination);
      const track = destination.stream.getAudioTracks()[0];
      if (!track) throw new Error('the noise filter gave no track');
      const filter: NoiseFilter = {
        track,
        close() {
          track.stop();
          source.disconnect();
          node.destroy();
          void context.close().catch(() => undefined);
        },
      };
      return filter;
    } catch (failure) {
      void context.close().catch(() => undefined);
      throw failure;
    }
  };
}
