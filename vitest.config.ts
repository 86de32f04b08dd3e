import { defineConfig } from 'vitest/config';
import vue from '@vitejs/plugin-vue';

// Unit tests live beside the code (x.test.ts), the shells' page scripts included; end-to-end
// suites have their own runners.
export default defineConfig({
  plugins: [vue()],
  envPrefix: 'VITE_TAMSELL_',
  test: {
    include: ['client/**/*.test.ts', 'host/shell/**/*.test.ts'],
    environment: 'node',
    passWithNoTests: false,
  },
});
