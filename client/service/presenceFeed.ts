// Who is in which room's call, kept current from the service's push channel: a snapshot
// first, then one room record per change. A dropped channel is opened again after a pause
// (1 s doubling to 30 s, back to 1 s after a channel that lasted a minute); where the channel
// cannot stream at all, the snapshot is asked for every 10 s instead.

import { ServiceError } from './errors';
import { readEventStream, type StreamEvent } from './eventStream';
import { TimerScope } from './timerScope';
import type { Id, PresenceAnswer, PresencePerson, PresenceRoom } from './types';

export const FIRST_RETRY_MS = 1_000;
export const LONGEST_RETRY_MS = 30_000;
/** A channel open this long counts as healthy: the next drop is retried after FIRST_RETRY_MS. */
export const HEALTHY_STREAM_MS = 60_000;
export const POLL_INTERVAL_MS = 10_000;
/** The service comments every 20 s; this long without a byte means the line is dead. */
export const SILENCE_LIMIT_MS = 50_000;

export interface PresenceSource {
  openPresenceStream(signal: AbortSignal): Promise<Response>;
  presence(): Promise<PresenceAnswer>;
}

export interface PresenceListener {
  /** Every room with someone in its call; rooms not listed have nobody. */
  snapshot(rooms: PresenceRoom[]): void;
  /** One room changed; no people: its call ended. */
  room(room: PresenceRoom): void;
  /** The service refused the sign-in for good; the feed has stopped. */
  refused?(failure: ServiceError): void;
}

function isId(value: unknown): value is Id {
  return typeof value === 'string' || (typeof value === 'number' && Number.isFinite(value));
}

function readPerson(value: unknown): PresencePerson | null {
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  if (!isId(record['userId']) || typeof record['name'] !== 'string') return null;
  const since = typeof record['since'] === 'number' ? record['since'] : 0;
  return { userId: record['userId'], name: record['name'], since, self: record['self'] === true };
}

/** A room record as the client keeps it; null when it names no room. Unreadable people are left out. */
export function readPresenceRoom(value: unknown): PresenceRoom | null {
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  if (!isId(record['roomId'])) return null;
  const listed = Array.isArray(record['people']) ? record['people'] : [];
  const people = listed.map(readPerson).filter((person): person is PresencePerson => person !== null);
  const since = typeof record['since'] === 'number' ? record['since'] : 0;
  return { roomId: record['roomId'], since, people };
}

/** The rooms of a snapshot; rooms without anybody are left out. */
export function readPresenceRooms(answer: unknown): PresenceRoom[] {
  const listed = typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>)['rooms'] : null;
  if (!Array.isArray(listed)) return [];
  return listed.map(readPresenceRoom).filter((room): room is PresenceRoom => room !== null && room.people.length > 0);
}

/** A refusal no repeat can change: the sign-in is gone or the user signed out meanwhile. */
function isFinal(failure: unknown): failure is ServiceError {
  return failure instanceof ServiceError && (failure.kind === 'refused' || failure.kind === 'signed-out');
}

/** A service that has no streaming channel, or a body this page cannot read as it comes. */
class NotStreamable extends Error {}

function noChannel(failure: unknown): boolean {
  if (failure instanceof NotStreamable) return true;
  return (
    failure instanceof ServiceError && (failure.status === 404 || failure.status === 405 || failure.status === 501)
  );
}

export class PresenceFeed {
  private scope: TimerScope | null = null;

  constructor(
    private readonly source: PresenceSource,
    private readonly listener: PresenceListener,
    private readonly log: (...parts: unknown[]) => void = (...parts) => console.warn(...parts),
  ) {}

  /** Starts the feed; a running one goes on. */
  start(): void {
    if (this.scope !== null) return;
    const scope = new TimerScope();
    this.scope = scope;
    void this.stream(scope);
  }

  /** Ends the feed: no more requests, and no more reports from those under way. */
  stop(): void {
    this.scope?.end();
    this.scope = null;
  }

  private async stream(scope: TimerScope): Promise<void> {
    let retryMs = FIRST_RETRY_MS;
    while (!scope.ended) {
      const opened = Date.now();
      try {
        await this.readChannel(scope);
        if (!scope.ended) this.log('The presence channel was closed by the service');
      } catch (failure) {
        if (scope.ended) return;
        if (isFinal(failure)) return this.refused(scope, failure);
        if (noChannel(failure)) return this.poll(scope);
        this.log('The presence channel dropped:', failure instanceof Error ? failure.message : failure);
      }
      if (Date.now() - opened >= HEALTHY_STREAM_MS) retryMs = FIRST_RETRY_MS;
      await scope.sleep(retryMs);
      retryMs = Math.min(retryMs * 2, LONGEST_RETRY_MS);
    }
  }

  private async readChannel(scope: TimerScope): Promise<void> {
    // The channel's own request, ended with the scope or by the silence watch. Aborting the
    // request is what lets go of its connection: a body that a reader holds refuses cancel(),
    // and every line left open this way takes one of the browser's few connections to the
    // service, until the page's other requests queue behind them.
    const channel = new AbortController();
    const endWithScope = () => channel.abort();
    scope.abort.signal.addEventListener('abort', endWithScope);
    let silence: ReturnType<TimerScope['after']> = null;
    try {
      const response = await this.source.openPresenceStream(channel.signal);
      const type = response.headers.get('Content-Type') ?? '';
      if (response.body === null || !type.startsWith('text/event-stream')) {
        await response.body?.cancel().catch(() => undefined);
        throw new NotStreamable(`the presence channel answered ${type || 'no body'}`);
      }
      // A line that went quiet without closing (a sleeping laptop, a dead NAT entry) is
      // given up and opened again.
      let silent = false;
      const quiet = new Promise<never>((_resolve, reject) => {
        channel.signal.addEventListener('abort', () => {
          if (silent) reject(new Error('the presence channel went silent'));
        });
      });
      // The reading fails too once the request is aborted; the race reports the silence.
      quiet.catch(() => undefined);
      const giveUp = () => {
        silent = true;
        channel.abort();
      };
      silence = scope.after(SILENCE_LIMIT_MS, giveUp);
      const onChunk = () => {
        scope.cancel(silence);
        silence = scope.after(SILENCE_LIMIT_MS, giveUp);
      };
      await Promise.race([quiet, readEventStream(response.body, (event) => this.deliver(scope, event), onChunk)]);
    } finally {
      scope.cancel(silence);
      scope.abort.signal.removeEventListener('abort', endWithScope);
      // A channel the service closed, or one that failed, holds nothing more to read.
      channel.abort();
    }
  }

  private deliver(scope: TimerScope, event: StreamEvent): void {
    if (scope.ended) return;
    let data: unknown;
    try {
      data = JSON.parse(event.data);
    } catch {
      this.log('An unreadable presence event was left out:', event.event);
      return;
    }
    if (event.event === 'snapshot') {
      this.listener.snapshot(readPresenceRooms(data));
    } else if (event.event === 'room') {
      const room = readPresenceRoom(data);
      if (room) this.listener.room(room);
    }
  }

  private async poll(scope: TimerScope): Promise<void> {
    this.log('The presence channel cannot stream here; asking every', POLL_INTERVAL_MS / 1000, 's');
    while (!scope.ended) {
      try {
        const answer = await this.source.presence();
        if (!scope.ended) this.listener.snapshot(readPresenceRooms(answer));
      } catch (failure) {
        if (scope.ended) return;
        if (isFinal(failure)) return this.refused(scope, failure);
        this.log('Presence could not be asked for:', failure instanceof Error ? failure.message : failure);
      }
      await scope.sleep(POLL_INTERVAL_MS);
    }
  }

  private refused(scope: TimerScope, failure: ServiceError): void {
    scope.end();
    if (this.scope === scope) this.scope = null;
    this.listener.refused?.(failure);
  }
}
