// The microphone as the call sends it. A feed owns the captured track and hands out a track
// of its own to send: the noise filter's output when suppression is on, else a clone of the
// capture. The sent track is never the capture itself, so whoever ends the sent track (the
// session stops a replaced track; leaving stops the outgoing stream) never ends the capture
// that a later switch of the suppression still needs; the feed stops the capture.

/** The noise filter applied to one captured track. */
export interface NoiseFilter {
  /** The filtered sound, a track of its own. */
  readonly track: MediaStreamTrack;
  /** Ends the filter and its track; the captured track stays live. */
  close(): void;
}

/** Builds a filter on a captured track; rejects when the library or its worklet cannot load. */
export type CreateNoiseFilter = (capture: MediaStreamTrack) => Promise<NoiseFilter>;

export type FeedLog = (...parts: unknown[]) => void;

export interface FeedDeps {
  createNoiseFilter: CreateNoiseFilter;
  log: FeedLog;
}

export class MicrophoneFeed {
  private constructor(
    readonly capture: MediaStreamTrack,
    /** The track to send. */
    readonly track: MediaStreamTrack,
    /** Whether the sent track is filtered (false after a filter that failed to load). */
    readonly suppressed: boolean,
    private readonly filter: NoiseFilter | null,
    private readonly deps: FeedDeps,
  ) {}

  /**
   * A feed on a captured track. A filter that cannot be made costs the call nothing: the
   * capture is sent unfiltered and one line goes to the log.
   */
  static async open(capture: MediaStreamTrack, suppress: boolean, deps: FeedDeps): Promise<MicrophoneFeed> {
    if (suppress) {
      try {
        const filter = await deps.createNoiseFilter(capture);
        return new MicrophoneFeed(capture, filter.track, true, filter, deps);
      } catch (failure) {
        deps.log('Unable to start noise suppression:', failure);
      }
    }
    return new MicrophoneFeed(capture, capture.clone(), false, null, deps);
  }

  /** A feed on the same capture with suppression on or off; this one then only needs `release`. */
  reopen(suppress: boolean): Promise<MicrophoneFeed> {
    return MicrophoneFeed.open(this.capture, suppress, this.deps);
  }

  /** Ends what this feed made (filter, sent track) and leaves the capture live. */
  release(): void {
    if (this.filter) this.filter.close();
    else this.track.stop();
  }

  /** Ends everything, the capture too. */
  stop(): void {
    this.release();
    this.capture.stop();
  }
}
