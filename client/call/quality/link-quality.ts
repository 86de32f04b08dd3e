// How good a person's link is, from the statistics of the peer connections that carry their
// media: round-trip time, packet loss, jitter and dropped video frames over the last sample
// period, turned into one of three badges. The worst figure decides.

export type LinkQuality = 'good' | 'fair' | 'poor';

/** Figures of one sample period; null where the statistics gave nothing to measure. */
export interface LinkFigures {
  rttMs: number | null;
  lossPercent: number | null;
  jitterMs: number | null;
  framesDroppedPercent: number | null;
}

// Good: below every "fair" limit: talk feels live (ITU-T G.114 puts one-way delay up to
// 150 ms as unnoticed), speech codecs hide ~2 % loss, the jitter buffer absorbs 30 ms.
// Poor: any figure at its "poor" limit: 400 ms round trip makes people talk over each other,
// 8 % loss breaks words up, 75 ms jitter adds audible delay, a fifth of frames dropped
// makes the video stutter. Fair: in between.
export const FAIR_LIMITS = { rttMs: 150, lossPercent: 2, jitterMs: 30, framesDroppedPercent: 5 } as const;
export const POOR_LIMITS = { rttMs: 400, lossPercent: 8, jitterMs: 75, framesDroppedPercent: 20 } as const;

/** The badge for the figures, or null when nothing was measured. */
export function classifyLink(figures: LinkFigures): LinkQuality | null {
  let measured = false;
  let fair = false;
  for (const key of Object.keys(FAIR_LIMITS) as (keyof LinkFigures)[]) {
    const value = figures[key];
    if (value === null || !Number.isFinite(value)) continue;
    measured = true;
    if (value >= POOR_LIMITS[key]) return 'poor';
    if (value >= FAIR_LIMITS[key]) fair = true;
  }
  if (!measured) return null;
  return fair ? 'fair' : 'good';
}

/** One entry of an RTCStatsReport, as far as it is read here. */
type StatsEntry = Record<string, unknown>;
export interface StatsReportLike {
  forEach(callback: (entry: StatsEntry) => void): void;
}

interface Counters {
  lost: number;
  received: number;
  dropped: number;
  frames: number;
}

const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);
const maxOf = (a: number | null, b: number | null): number | null => (a === null ? b : b === null ? a : Math.max(a, b));

/**
 * Turns successive statistics of one person's connections into the figures of the period
 * since the previous call. Loss and dropped frames are counters that only grow, so they are
 * taken as differences; a counter that went down belongs to a new stream and starts afresh.
 */
export class LinkSampler {
  private previous = new Map<string, Counters>();

  sample(reports: StatsReportLike[]): LinkFigures {
    let rttMs: number | null = null;
    let jitterMs: number | null = null;
    let lossFraction: number | null = null;
    const period: Counters = { lost: 0, received: 0, dropped: 0, frames: 0 };
    const seen = new Map<string, Counters>();
    for (const report of reports) {
      report.forEach((entry) => {
        const type = entry.type;
        if (type === 'candidate-pair' && entry.state === 'succeeded' && entry.nominated !== false) {
          const rtt = num(entry.currentRoundTripTime);
          if (rtt !== null) rttMs = maxOf(rttMs, rtt * 1000);
        } else if (type === 'remote-inbound-rtp') {
          // What the other end reports of the media the user sends.
          const rtt = num(entry.roundTripTime);
          if (rtt !== null) rttMs = maxOf(rttMs, rtt * 1000);
          const jitter = num(entry.jitter);
          if (jitter !== null) jitterMs = maxOf(jitterMs, jitter * 1000);
          const fraction = num(entry.fractionLost);
          if (fraction !== null) lossFraction = maxOf(lossFraction, fraction);
        } else if (type === 'inbound-rtp') {
          const jitter = num(entry.jitter);
          if (jitter !== null) jitterMs = maxOf(jitterMs, jitter * 1000);
          const now: Counters = {
            lost: Math.max(0, num(entry.packetsLost) ?? 0),
            received: num(entry.packetsReceived) ?? 0,
            dropped: num(entry.framesDropped) ?? 0,
            frames: num(entry.framesReceived) ?? 0,
          };
          const id = String(entry.id);
          seen.set(id, now);
          const before = this.previous.get(id);
          const restarted = before !== undefined && (now.lost < before.lost || now.received < before.received);
          const base = before === undefined || restarted ? { lost: 0, received: 0, dropped: 0, frames: 0 } : before;
          period.lost += now.lost - base.lost;
          period.received += now.received - base.received;
          period.dropped += Math.max(0, now.dropped - base.dropped);
          period.frames += Math.max(0, now.frames - base.frames);
        }
      });
    }
    this.previous = seen;
    const packets = period.lost + period.received;
    const incomingLoss = packets > 0 ? (period.lost / packets) * 100 : null;
    const outgoingLoss = lossFraction === null ? null : lossFraction * 100;
    // framesReceived counts the dropped frames too.
    const frames = Math.max(period.frames, period.dropped);
    return {
      rttMs,
      lossPercent: maxOf(incomingLoss, outgoingLoss),
      jitterMs,
      framesDroppedPercent: frames > 0 ? (period.dropped / frames) * 100 : null,
    };
  }
}
