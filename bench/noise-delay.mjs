// The delay the noise filter's worklet adds to the microphone: the library's RNNoise
// processor run in Node on 128-sample render quanta (as the audio thread calls it), fed a
// voice-like sound that never repeats (a sawtooth gliding 150 → 300 Hz under light noise);
// the lag of the best cross-correlation between input and output is the delay. Printed,
// never asserted. The audio graph's own hops (source → worklet → media-stream destination)
// come on top: about one render quantum (2.7 ms at 48 kHz) each.
//   node bench/noise-delay.mjs
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const SAMPLE_RATE = 48000;
const QUANTUM = 128;
const dist = fileURLToPath(new URL('../node_modules/@sapphi-red/web-noise-suppressor/dist/', import.meta.url));

// What the worklet scope offers the processor (its build probes for Node's require).
let Processor;
globalThis.AudioWorkletProcessor = class {
  port = { addEventListener() {} };
};
globalThis.registerProcessor = (_name, processor) => (Processor = processor);
globalThis.require = createRequire(import.meta.url);
globalThis.__dirname = dist;
await import(`${dist}rnnoise/workletProcessor.js`);
const wasm = readFileSync(`${dist}rnnoise_simd.wasm`);
const processor = new Processor({
  processorOptions: {
    wasmBinary: wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength),
    maxChannels: 1,
  },
});
while (!processor.processor) await new Promise((r) => setTimeout(r, 10));

const length = SAMPLE_RATE * 3;
const input = new Float32Array(length);
let seed = 7;
const noise = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff) * 2 - 1;
let phase = 0;
for (let i = 0; i < length; i += 1) {
  phase += (150 + (150 * i) / length) / SAMPLE_RATE;
  input[i] = 0.3 * (2 * (phase % 1) - 1) + 0.01 * noise();
}
const output = new Float32Array(length);
const started = process.hrtime.bigint();
for (let at = 0; at + QUANTUM <= length; at += QUANTUM) {
  const out = new Float32Array(QUANTUM);
  processor.process([[input.subarray(at, at + QUANTUM)]], [[out]], {});
  output.set(out, at);
}
const busyMs = Number(process.hrtime.bigint() - started) / 1e6;

// Cross-correlation over the last two seconds, lags 0..50 ms.
const from = SAMPLE_RATE;
let best = { lag: 0, score: -Infinity };
for (let lag = 0; lag <= SAMPLE_RATE * 0.05; lag += 1) {
  let score = 0;
  for (let i = from; i < length - lag; i += 1) score += input[i] * output[i + lag];
  if (score > best.score) best = { lag, score };
}
console.log(
  `RNNoise worklet: frames of 480 samples (10 ms); output delayed by ${best.lag} samples = ` +
    `${((best.lag / SAMPLE_RATE) * 1000).toFixed(1)} ms at 48 kHz`,
);
console.log(
  `processing time: ${((busyMs / ((length / SAMPLE_RATE) * 1000)) * 100).toFixed(1)} % of real time on this machine (one channel)`,
);
