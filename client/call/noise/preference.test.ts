import { describe, expect, it } from 'vitest';
import { NOISE_SUPPRESSION_STORAGE_KEY, readNoiseSuppression, saveNoiseSuppression } from './preference';

const refusing = {
  getItem: () => {
    throw new Error('SecurityError');
  },
  setItem: () => {
    throw new Error('QuotaExceededError');
  },
};

describe('noise suppression preference', () => {
  it.each([
    ['nothing stored', null, true],
    ['stored on', 'on', true],
    ['stored off', 'off', false],
    ['an unknown value', 'maybe', true],
  ])('%s reads as %s', (_name, stored, expected) => {
    const storage = { getItem: (key: string) => (key === NOISE_SUPPRESSION_STORAGE_KEY ? stored : null) };
    expect(readNoiseSuppression(storage)).toBe(expected);
  });

  it('is remembered under the product prefix and read back', () => {
    const saved = new Map<string, string>();
    const storage = {
      getItem: (key: string) => saved.get(key) ?? null,
      setItem: (k: string, v: string) => void saved.set(k, v),
    };
    saveNoiseSuppression(storage, false);
    expect([...saved.keys()]).toEqual(['tamsell.noiseSuppression']);
    expect(readNoiseSuppression(storage)).toBe(false);
    saveNoiseSuppression(storage, true);
    expect(readNoiseSuppression(storage)).toBe(true);
  });

  it('without a usable storage it is on and a change does not throw', () => {
    expect(readNoiseSuppression(null)).toBe(true);
    expect(readNoiseSuppression(refusing)).toBe(true);
    expect(() => saveNoiseSuppression(refusing, false)).not.toThrow();
    expect(() => saveNoiseSuppression(null, false)).not.toThrow();
  });
});
