// The short notice of the screens (a device left out of a call, a server's warning): shown
// for NOTICE_MS, then emptied. A newer notice replaces the shown one and gets its own time.

export const NOTICE_MS = 5000;

export interface NoticeTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const pageTimers: NoticeTimers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** Shows notices on one store; `show('')` does nothing. */
export class Notices {
  private timer: unknown = null;

  constructor(
    private readonly state: { noticeText: string },
    private readonly timers: NoticeTimers = pageTimers,
  ) {}

  show(text: string): void {
    if (!text) return;
    this.cancel();
    this.state.noticeText = text;
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      if (this.state.noticeText === text) this.state.noticeText = '';
    }, NOTICE_MS);
  }

  /** The view goes away: nothing is left pending. */
  cancel(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }
}
