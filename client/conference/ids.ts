import { secureRandom, type RandomSource } from './environment';

export function toHex(bytes: Uint8Array): string {
  let text = '';
  for (const byte of bytes) text += byte.toString(16).padStart(2, '0');
  return text;
}

/** 16 bytes of the secure random source as 32 lower-case hexadecimal digits. */
export function newRandomId(random: RandomSource = secureRandom): string {
  const bytes = new Uint8Array(16);
  random(bytes);
  return toHex(bytes);
}

// One counter for the whole client layer, so local ids never repeat within a run. It lives
// on the global object because the page carries this code twice (the application bundle
// and the plain script /galene/protocol.js), and both copies must count together.
const COUNTER = Symbol.for('tamsell.conference.localIdCounter');

export function newLocalId(): string {
  const holder = globalThis as unknown as Record<symbol, number | undefined>;
  const next = holder[COUNTER] ?? 0;
  holder[COUNTER] = next + 1;
  return String(next);
}
