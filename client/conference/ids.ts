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

// One counter for the whole client layer, so local ids never repeat within a run.
let localIdCounter = 0;

export function newLocalId(): string {
  return String(localIdCounter++);
}
