// Types of sound-files.mjs for the TypeScript suites.
export function soundFile(dir: string, kind: 'tone' | 'tone-and-noise' | 'silence'): string;
