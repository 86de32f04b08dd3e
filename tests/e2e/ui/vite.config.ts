import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

// The fake host bridge as one plain script (fake-host.js) that the browser tools put into
// the built front end's page before its own code runs (tests/e2e/ui/app.mjs).
const here = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  publicDir: false,
  build: {
    outDir: process.env.TAMSELL_UI_HOST_OUT ?? `${here}../../../build-ui-host`,
    emptyOutDir: false,
    target: 'chrome102',
    lib: {
      entry: `${here}fake-host-page.ts`,
      formats: ['iife'],
      name: 'TamsellFakeHost',
      fileName: () => 'fake-host.js',
    },
  },
});
