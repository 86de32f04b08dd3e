import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

/**
 * The vitest settings every browser suite on the local stack shares: rooted at the suite's
 * folder (`configUrl` is its config's import.meta.url), one file at a time (the files share
 * one stack, and some restart parts of it) and long timeouts (a browser, ICE, reconnections).
 */
export function stackSuiteConfig(configUrl: string) {
  return defineConfig({
    root: fileURLToPath(new URL('.', configUrl)),
    test: {
      include: ['**/*.e2e.test.ts'],
      environment: 'node',
      testTimeout: 120_000,
      hookTimeout: 120_000,
      fileParallelism: false,
    },
  });
}
