import { describe, expect, it } from 'vitest';
import { classifyLink, type LinkFigures, LinkSampler, type StatsReportLike } from './link-quality';

const figures = (rttMs: number | null, lossPercent: number | null, jitterMs: number | null, dropped: number | null) =>
  ({ rttMs, lossPercent, jitterMs, framesDroppedPercent: dropped }) satisfies LinkFigures;

describe('classifyLink', () => {
  it.each<[string, LinkFigures, string | null]>([
    ['a clean local link', figures(20, 0, 3, 0), 'good'],
    ['just under every fair limit', figures(149, 1.9, 29, 4.9), 'good'],
    ['round trip at the fair limit', figures(150, 0, 3, 0), 'fair'],
    ['loss at the fair limit', figures(20, 2, 3, 0), 'fair'],
    ['jitter at the fair limit', figures(20, 0, 30, 0), 'fair'],
    ['dropped frames at the fair limit', figures(20, 0, 3, 5), 'fair'],
    ['just under every poor limit', figures(399, 7.9, 74, 19.9), 'fair'],
    ['round trip at the poor limit', figures(400, 0, 3, 0), 'poor'],
    ['loss at the poor limit, the rest fine', figures(20, 8, 3, 0), 'poor'],
    ['jitter at the poor limit', figures(20, 0, 75, 0), 'poor'],
    ['a fifth of the frames dropped', figures(20, 0, 3, 20), 'poor'],
    ['netem 10 % loss and 300 ms delay', figures(610, 10, 12, 3), 'poor'],
    ['only a round trip measured (audio only, nothing lost)', figures(80, null, null, null), 'good'],
    ['nothing measured', figures(null, null, null, null), null],
    ['a non-finite figure is ignored', figures(Number.NaN, 0, 3, null), 'good'],
  ])('%s', (_case, input, badge) => {
    expect(classifyLink(input)).toBe(badge);
  });
});

/** A stats report made of plain entries. */
const report = (...entries: Record<string, unknown>[]): StatsReportLike => ({
  forEach: (callback) => entries.forEach(callback),
});
const pair = (rtt: number, state = 'succeeded') => ({
  id: 'cp',
  type: 'candidate-pair',
  state,
  nominated: true,
  currentRoundTripTime: rtt,
});
const inbound = (id: string, lost: number, received: number, jitter = 0.01, dropped?: number, frames?: number) => ({
  id,
  type: 'inbound-rtp',
  packetsLost: lost,
  packetsReceived: received,
  jitter,
  framesDropped: dropped,
  framesReceived: frames,
});

describe('LinkSampler', () => {
  it('takes the round trip of the connection in use, in milliseconds', () => {
    const sampler = new LinkSampler();
    const out = sampler.sample([report(pair(0.25), { ...pair(0.9, 'failed'), id: 'old' })]);
    expect(out.rttMs).toBeCloseTo(250);
  });

  it('measures loss and dropped frames over the period since the last sample', () => {
    const sampler = new LinkSampler();
    sampler.sample([report(inbound('a', 10, 990), inbound('v', 0, 1000, 0.02, 5, 300))]);
    const out = sampler.sample([report(inbound('a', 30, 1170), inbound('v', 0, 1200, 0.02, 35, 400))]);
    // 20 lost of 200 packets on audio, none of 200 on video: 20 of 400.
    expect(out.lossPercent).toBeCloseTo(5);
    expect(out.framesDroppedPercent).toBeCloseTo(30);
    expect(out.jitterMs).toBeCloseTo(20);
  });

  it('starts a stream whose counters went down (a new stream under the same id) afresh', () => {
    const sampler = new LinkSampler();
    sampler.sample([report(inbound('a', 500, 5000))]);
    const out = sampler.sample([report(inbound('a', 1, 99))]);
    expect(out.lossPercent).toBeCloseTo(1);
  });

  it('reads what the far end reports of the outgoing media for the own badge', () => {
    const sampler = new LinkSampler();
    const out = sampler.sample([
      report({ id: 'r', type: 'remote-inbound-rtp', roundTripTime: 0.12, jitter: 0.04, fractionLost: 0.03 }),
    ]);
    expect(out).toEqual({ rttMs: 120, lossPercent: 3, jitterMs: 40, framesDroppedPercent: null });
  });

  it('gives no figures when no packets moved in the period', () => {
    const sampler = new LinkSampler();
    sampler.sample([report(inbound('a', 0, 100))]);
    expect(sampler.sample([report(inbound('a', 0, 100))]).lossPercent).toBeNull();
  });
});
