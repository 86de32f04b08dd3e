import { stackSuiteConfig } from '../harness/vitest-suite';

// Browser tests of the call engine against the local stack; run by tests/ci/85-call-e2e.sh
// inside the stack's network namespace.
export default stackSuiteConfig(import.meta.url);
