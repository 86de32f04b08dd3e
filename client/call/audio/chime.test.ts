import { describe, expect, it } from 'vitest';
import { ChimeTracker, SETTLE_MS } from './chime';

describe('ChimeTracker', () => {
  it.each<[string, [string[], number][], (string | null)[]]>([
    [
      'the room listed one by one after the join stays silent',
      [
        [[], 0],
        [['a'], 100],
        [['a', 'b'], 300],
      ],
      [null, null, null],
    ],
    [
      'someone arriving after the room settled chimes "join"',
      [
        [['a'], 0],
        [['a', 'b'], SETTLE_MS + 1],
      ],
      [null, 'join'],
    ],
    [
      'someone leaving chimes "leave"',
      [
        [['a', 'b'], 0],
        [['a'], SETTLE_MS + 1],
      ],
      [null, 'leave'],
    ],
    [
      'a stream change of the same people is silent',
      [
        [['a'], 0],
        [['a'], SETTLE_MS + 1],
      ],
      [null, null],
    ],
    [
      'one arriving and one leaving at once chimes "join"',
      [
        [['a'], 0],
        [['b'], SETTLE_MS + 1],
      ],
      [null, 'join'],
    ],
  ])('%s', (_case, steps, expected) => {
    const tracker = new ChimeTracker();
    expect(steps.map(([ids, now]) => tracker.update(ids, now))).toEqual(expected);
  });

  it('a reconnection lists the room again without chiming', () => {
    const tracker = new ChimeTracker();
    tracker.update(['a', 'b'], 0);
    tracker.reset();
    // The new connection's list starts empty and fills up again.
    expect(tracker.update([], 10_000)).toBeNull();
    expect(tracker.update(['a'], 10_100)).toBeNull();
    expect(tracker.update(['a', 'b'], 10_200)).toBeNull();
    expect(tracker.update(['a', 'b', 'c'], 10_000 + SETTLE_MS + 1)).toBe('join');
  });
});
