// Types of mixed-output.mjs for the TypeScript suites.
export const MIXED_OUTPUT_TAP: string;
