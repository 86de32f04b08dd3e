// Bytes each of the call's extra features adds to the front end: each feature's own modules
// bundled alone (Vue and the icons left out, as the page has them anyway), minified, raw and
// gzip; the noise filter's worklet and WebAssembly files as the build emits them. Printed,
// never asserted. The whole front end's JS goal is ≤ 150 KB gzip; the .wasm is counted apart.
//   node bench/feature-bytes.mjs
import vue from '@vitejs/plugin-vue';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const repo = fileURLToPath(new URL('..', import.meta.url));
const features = {
  'speaking ring and levels': ['client/call/audio/level-detector.ts'],
  'volume graph and store': [
    'client/call/audio/call-audio.ts',
    'client/call/audio/volume-store.ts',
    'client/ui/call/VolumeControl.vue',
    'client/ui/call/callSound.ts',
  ],
  'link watch and badge': [
    'client/call/quality/link-watch.ts',
    'client/call/quality/link-quality.ts',
    'client/ui/call/LinkBadge.vue',
    'client/ui/call/callLinks.ts',
  ],
  'noise suppression (page side)': [
    'client/call/noise/preference.ts',
    'client/call/noise/microphone-feed.ts',
    'client/call/noise/rnnoise-filter.ts',
    'client/call/media/microphone.ts',
  ],
};

const scratch = mkdtempSync(join(tmpdir(), 'feature-bytes-'));
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
for (const [name, files] of Object.entries(features)) {
  const entry = join(scratch, 'feature.js');
  writeFileSync(entry, files.map((f, i) => `export * as m${i} from '${repo}${f}';`).join('\n'));
  const output = await build({
    configFile: false,
    logLevel: 'silent',
    root: repo,
    plugins: [vue()],
    build: {
      write: false,
      target: 'chrome102',
      minify: true,
      lib: { entry, formats: ['es'], fileName: 'feature' },
      rollupOptions: {
        external: (id) => id === 'vue' || id.startsWith('lucide-vue-next') || id.startsWith('@sapphi-red/'),
      },
    },
  });
  const chunks = (Array.isArray(output) ? output : [output]).flatMap((o) => o.output);
  const code = chunks
    .filter((c) => c.type === 'chunk')
    .map((c) => c.code)
    .join('\n');
  console.log(`${name}: ${kb(code.length)} raw, ${kb(gzipSync(code).length)} gzip`);
}
rmSync(scratch, { recursive: true, force: true });
const dist = `${repo}node_modules/@sapphi-red/web-noise-suppressor/dist/`;
for (const [name, file] of [
  ['RNNoise worklet module (own file)', 'rnnoise/workletProcessor.js'],
  ['library glue (lazy chunk)', 'index.js'],
  ['RNNoise WebAssembly, SIMD (counted apart)', 'rnnoise_simd.wasm'],
  ['RNNoise WebAssembly, plain (counted apart)', 'rnnoise.wasm'],
]) {
  const bytes = readFileSync(dist + file);
  console.log(`${name}: ${kb(bytes.length)} raw, ${kb(gzipSync(bytes).length)} gzip`);
}
