// Reads the statistics of a call's peer connections every two seconds and reports a badge
// and its figures per person: each publisher from the connections that bring their media,
// the user (under the own key) from the connections that carry the outgoing media.

import type { StatsSource } from '../session/call-session';
import { classifyLink, type LinkFigures, type LinkQuality, LinkSampler, type StatsReportLike } from './link-quality';

export const LINK_INTERVAL_MS = 2000;
/** Rounds a badge outlives a round that measured nothing (a read that failed, a quiet pair). */
export const KEPT_ROUNDS = 2;

export interface LinkState {
  quality: LinkQuality;
  figures: LinkFigures;
}

export interface StatsSourcesLike {
  statsSources(): { own: StatsSource[]; remote: Map<string, StatsSource[]> };
}

export interface LinkWatchOptions {
  session: StatsSourcesLike;
  /** The key the user's own link is reported under. */
  ownKey: string;
  onLinks: (links: Map<string, LinkState>) => void;
}

export class LinkWatch {
  private readonly samplers = new Map<string, LinkSampler>();
  private readonly last = new Map<string, { link: LinkState; misses: number }>();
  private timer: ReturnType<typeof setInterval> | null;
  private running = false;

  constructor(private readonly options: LinkWatchOptions) {
    this.timer = setInterval(() => void this.poll(), LINK_INTERVAL_MS);
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  /** One round of statistics; a round still waiting for the engine skips the next tick. */
  async poll(): Promise<void> {
    if (this.running || this.timer === null) return;
    this.running = true;
    try {
      const { own, remote } = this.options.session.statsSources();
      const people = new Map<string, StatsSource[]>(remote);
      people.set(this.options.ownKey, own);
      const links = new Map<string, LinkState>();
      await Promise.all(
        [...people].map(async ([key, sources]) => {
          const reports = await Promise.all(sources.map((pc) => pc.getStats().catch(() => null)));
          const sampler = this.samplers.get(key) ?? new LinkSampler();
          this.samplers.set(key, sampler);
          const figures = sampler.sample(reports.filter((r): r is RTCStatsReport => r !== null) as StatsReportLike[]);
          const quality = classifyLink(figures);
          if (quality) {
            links.set(key, { quality, figures });
            this.last.set(key, { link: { quality, figures }, misses: 0 });
            return;
          }
          // A round without figures keeps the last badge for a while instead of blinking.
          const kept = this.last.get(key);
          if (kept && kept.misses < KEPT_ROUNDS) {
            kept.misses += 1;
            links.set(key, kept.link);
          } else {
            this.last.delete(key);
          }
        }),
      );
      for (const key of [...this.samplers.keys()]) {
        if (people.has(key)) continue;
        this.samplers.delete(key);
        this.last.delete(key);
      }
      if (this.timer !== null) this.options.onLinks(links);
    } finally {
      this.running = false;
    }
  }
}
