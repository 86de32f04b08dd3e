import { stackSuiteConfig } from '../harness/vitest-suite';

// Browser tests of the conference client against the local stack; run by
// tests/ci/80-conference-e2e.sh inside the stack's network namespace.
export default stackSuiteConfig(import.meta.url);
