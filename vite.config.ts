import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import { fileURLToPath } from 'node:url';

// The page lives in assets/; the build writes the page, the hashed module script and
// style sheet (assets/index-<hash>.js|css) into build/client, which the host embeds.
const here = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root: `${here}assets`,
  base: '/',
  publicDir: false,
  envPrefix: 'VITE_TAMSELL_',
  plugins: [vue()],
  build: {
    outDir: process.env.TAMSELL_CLIENT_OUT ?? `${here}build/client`,
    emptyOutDir: true,
    target: 'chrome102',
    modulePreload: { polyfill: false },
  },
});
