import vue from '@vitejs/plugin-vue';
import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

// The call engine test page, built into the stack's test-pages folder (served from the
// test origin inside the namespace) by tests/ci/85-call-e2e.sh.
const here = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root: `${here}page`,
  base: '/call-e2e/',
  publicDir: false,
  // The page shows the call's chat panel, the product's own component.
  plugins: [vue()],
  envPrefix: 'VITE_TAMSELL_',
  build: {
    outDir: process.env.TAMSELL_CALL_E2E_OUT ?? `${here}../../../build-call/call-e2e`,
    emptyOutDir: true,
    target: 'chrome102',
    modulePreload: { polyfill: false },
  },
});
