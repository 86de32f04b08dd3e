// The own presence while in a call: "I am in this room's call" on joining and then every
// heartbeat the service asks for, "I left" on leaving. The service forgets a presence that
// is not renewed, so a failed report is simply tried again at the next beat.

import { TimerScope } from '../../service/timerScope';
import type { Id, PresenceReportAnswer } from '../../service/types';

export interface PresenceApi {
  reportPresence(roomId: Id): Promise<PresenceReportAnswer>;
  endPresence(roomId: Id): Promise<void>;
}

/** Used until the service said otherwise, and whenever its answer names no usable interval. */
export const DEFAULT_HEARTBEAT_SECONDS = 15;
/**
 * How long a leave waits for the service: the exit and the sign-out wait for the leave, and an
 * unreachable service must not hold them (its own 45 s expiry ends the presence then).
 */
export const LEAVE_WAIT_MS = 2_000;

function heartbeatMs(answer: PresenceReportAnswer): number {
  const seconds = answer.heartbeatSeconds;
  const usable = typeof seconds === 'number' && Number.isFinite(seconds) && seconds >= 1;
  return (usable ? seconds : DEFAULT_HEARTBEAT_SECONDS) * 1000;
}

export class PresenceReport {
  private scope: TimerScope | null = null;
  private roomId: Id | null = null;
  /** The report on its way; a leave waits for it so the "left" cannot overtake it. */
  private inFlight: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly api: PresenceApi,
    private readonly log: (...parts: unknown[]) => void = (...parts) => console.warn(...parts),
  ) {}

  /** The room whose call is reported now, or null. */
  get room(): Id | null {
    return this.roomId;
  }

  /** Starts reporting presence in this room (a report for another room ends first, unawaited). */
  enter(roomId: Id): void {
    if (this.roomId !== null) void this.leave();
    const scope = new TimerScope();
    this.scope = scope;
    this.roomId = roomId;
    this.beat(scope, roomId);
  }

  /** Ends the reports and tells the service; never fails, and waits at most LEAVE_WAIT_MS. */
  async leave(): Promise<void> {
    const roomId = this.roomId;
    this.scope?.end();
    this.scope = null;
    this.roomId = null;
    if (roomId === null) return;
    const told = this.inFlight
      .catch(() => undefined)
      .then(() => this.api.endPresence(roomId))
      .catch((failure: unknown) => this.log('The end of the presence was not told:', failure));
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<void>((resolve) => (timer = setTimeout(resolve, LEAVE_WAIT_MS)));
    await Promise.race([told, limit]);
    clearTimeout(timer);
  }

  private beat(scope: TimerScope, roomId: Id): void {
    const report = this.api.reportPresence(roomId);
    this.inFlight = report;
    report.then(
      (answer) => scope.after(heartbeatMs(answer), () => this.beat(scope, roomId)),
      (failure: unknown) => {
        if (scope.ended) return;
        this.log('The presence was not reported:', failure);
        scope.after(DEFAULT_HEARTBEAT_SECONDS * 1000, () => this.beat(scope, roomId));
      },
    );
  }
}
