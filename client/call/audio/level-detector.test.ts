import { describe, expect, it } from 'vitest';
import { LevelDetector, rms } from './level-detector';

/** Feeds the levels in order and answers the speaking flag after each one. */
function run(levels: number[]): boolean[] {
  const detector = new LevelDetector();
  return levels.map((level) => detector.update(level));
}

const T = true;
const F = false;

describe('LevelDetector', () => {
  it.each<[string, number[], boolean[]]>([
    ['silence stays quiet', [0, 0, 0, 0], [F, F, F, F]],
    ['a room noise floor (-46 dBFS) never lights', [0.005, 0.005, 0.005, 0.005, 0.005], [F, F, F, F, F]],
    ['a voice lights on the first loud sample', [0.1, 0.1], [T, T]],
    ['a quiet voice lights once the average has risen', [0.02, 0.02, 0.02, 0.02], [F, F, T, T]],
    ['one click lights at most briefly', [0.05, 0, 0, 0, 0, 0, 0, 0], [T, T, T, T, T, F, F, F]],
    ['a pause between words keeps the ring', [0.1, 0.1, 0, 0.1, 0.1], [T, T, T, T, T]],
    ['the ring goes after the hold time of quiet', [0.1, 0, 0, 0, 0, 0, 0, 0, 0], [T, T, T, T, T, T, F, F, F]],
    [
      'a level between the thresholds keeps the current state',
      [0.1, 0.012, 0.012, 0.012, 0.012, 0.012, 0.012],
      [T, T, T, T, T, T, T],
    ],
    ['between the thresholds from quiet stays quiet', [0.012, 0.012, 0.012, 0.012], [F, F, F, F]],
  ])('%s', (_case, levels, expected) => {
    expect(run(levels)).toEqual(expected);
  });

  it.each([Number.NaN, -1, Number.POSITIVE_INFINITY])('treats a level of %s as silence', (level) => {
    const detector = new LevelDetector();
    detector.update(level);
    expect(detector.level).toBe(0);
    expect(detector.speaking).toBe(false);
  });

  it('reset forgets a running ring', () => {
    const detector = new LevelDetector();
    detector.update(0.2);
    detector.reset();
    expect(detector.speaking).toBe(false);
    expect(detector.update(0)).toBe(false);
  });
});

describe('rms', () => {
  it.each<[string, number[], number]>([
    ['an empty window', [], 0],
    ['silence', [0, 0, 0, 0], 0],
    ['a full-scale square wave', [1, -1, 1, -1], 1],
    ['a half-scale square wave', [0.5, -0.5], 0.5],
  ])('%s', (_case, samples, expected) => {
    expect(rms(Float32Array.from(samples))).toBeCloseTo(expected, 6);
  });
});
