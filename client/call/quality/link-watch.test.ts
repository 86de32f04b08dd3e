import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StatsSource } from '../session/call-session';
import { KEPT_ROUNDS, LINK_INTERVAL_MS, type LinkState, LinkWatch } from './link-watch';

/** A peer connection whose statistics are the entries it is given. */
function pc(entries: () => Record<string, unknown>[]): StatsSource {
  return {
    getStats: vi.fn(async () => ({ forEach: (callback: (e: unknown) => void) => entries().forEach(callback) })),
  } as unknown as StatsSource;
}
const rtt = (seconds: number) => () => [
  { id: 'cp', type: 'candidate-pair', state: 'succeeded', currentRoundTripTime: seconds },
];

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('LinkWatch', () => {
  it('reports a badge per publisher and one for the own outgoing media', async () => {
    const reports: Map<string, LinkState>[] = [];
    const failing = { getStats: vi.fn(async () => Promise.reject(new Error('closed'))) } as unknown as StatsSource;
    const session = {
      statsSources: () => ({
        own: [pc(rtt(0.05))],
        remote: new Map([
          ['a', [pc(rtt(0.5))]],
          ['b', [failing]],
        ]),
      }),
    };
    const watch = new LinkWatch({ session, ownKey: '', onLinks: (links) => reports.push(links) });
    await vi.advanceTimersByTimeAsync(LINK_INTERVAL_MS);
    const links = reports.at(-1);
    expect(links?.get('')?.quality).toBe('good');
    expect(links?.get('a')?.quality).toBe('poor');
    expect(links?.get('a')?.figures.rttMs).toBeCloseTo(500);
    // A connection whose statistics failed gives no badge rather than a wrong one.
    expect(links?.has('b')).toBe(false);
    watch.stop();
    await vi.advanceTimersByTimeAsync(LINK_INTERVAL_MS * 3);
    expect(reports).toHaveLength(1);
  });

  it('keeps the last badge through a few rounds that measured nothing, then drops it', async () => {
    const reports: Map<string, LinkState>[] = [];
    let entries = rtt(0.05)();
    const session = { statsSources: () => ({ own: [], remote: new Map([['a', [pc(() => entries)]]]) }) };
    const watch = new LinkWatch({ session, ownKey: '', onLinks: (links) => reports.push(links) });
    await vi.advanceTimersByTimeAsync(LINK_INTERVAL_MS);
    entries = [];
    await vi.advanceTimersByTimeAsync(LINK_INTERVAL_MS * (KEPT_ROUNDS + 1));
    expect(reports.map((links) => links.get('a')?.quality ?? null)).toEqual([
      'good',
      ...Array<string>(KEPT_ROUNDS).fill('good'),
      null,
    ]);
    // Nothing was measured on the own side (no outgoing stream): no own badge.
    expect(reports.every((links) => !links.has(''))).toBe(true);
    watch.stop();
  });
});
