import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Browser tests of the call engine against the local stack; run by tests/ci/85-call-e2e.sh
// inside the stack's network namespace.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    include: ['**/*.e2e.test.ts'],
    environment: 'node',
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
