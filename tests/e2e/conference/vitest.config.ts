import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Browser tests of the conference client against the local stack; run by
// tests/ci/80-conference-e2e.sh inside the stack's network namespace.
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
