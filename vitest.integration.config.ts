import { defineConfig } from 'vitest/config';

// Integration tests of the client layer against the real service of the local stack. They
// run in Node inside the stack's network namespace (tests/ci/70-client-integration.sh), one
// file after the other, since they share one service and its database.
export default defineConfig({
  envPrefix: 'VITE_TAMSELL_',
  test: {
    include: ['tests/integration/service/**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 20000,
    hookTimeout: 20000,
    passWithNoTests: false,
  },
});
