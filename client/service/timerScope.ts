// The timers and the requests of one run of something that repeats (a push channel, a
// heartbeat). Ending the scope clears its timers and aborts its requests, so nothing a run
// started reports after its owner stopped it: no flag to check in every handler.

export type TimerHandle = ReturnType<typeof setTimeout>;

export class TimerScope {
  readonly abort = new AbortController();
  private readonly timers = new Set<TimerHandle>();

  get ended(): boolean {
    return this.abort.signal.aborted;
  }

  /** Resolves after `ms`, or never once the scope has ended. */
  sleep(ms: number): Promise<void> {
    return new Promise((resolve) => this.after(ms, resolve));
  }

  /** Runs `run` after `ms` unless the scope ends first; null (nothing set) once ended. */
  after(ms: number, run: () => void): TimerHandle | null {
    if (this.ended) return null;
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      run();
    }, ms);
    this.timers.add(timer);
    return timer;
  }

  cancel(timer: TimerHandle | null): void {
    if (timer === null) return;
    clearTimeout(timer);
    this.timers.delete(timer);
  }

  end(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    this.abort.abort();
  }
}
