import { stackSuiteConfig } from '../harness/vitest-suite';

// Browser tests of the whole user interface against the local stack; run by
// tests/ci/87-ui-e2e.sh inside the stack's network namespace.
export default stackSuiteConfig(import.meta.url);
