import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

// The conference client again, as the plain script /galene/protocol.js that the page
// loads after its root element; it makes ServerConnection a global of the window.
const here = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  publicDir: false,
  envPrefix: 'VITE_TAMSELL_',
  build: {
    outDir: `${process.env.TAMSELL_CLIENT_OUT ?? `${here}build/client`}/galene`,
    emptyOutDir: false,
    target: 'chrome102',
    lib: {
      entry: `${here}client/conference/global.ts`,
      formats: ['iife'],
      name: 'TamsellConference',
      fileName: () => 'protocol.js',
    },
  },
});
