// What the message handlers and streams of this client use of their connection: a narrow
// view of ServerConnection, so that the modules it is built from need not import the class
// that imports them. ServerConnection fits it; nothing else implements it.
import type { ConferenceEnvironment, LogSink } from './environment';

export type UserKind = 'add' | 'change' | 'delete';
export type JoinedKind = 'join' | 'fail' | 'change' | 'leave' | 'redirect';

/** Track kinds ("audio", "video") per stream label; null-prototype maps, since labels
 *  come from other users and must not be able to name Object.prototype members. */
export type StreamSummary = Record<string, Record<string, true>>;

export interface UserRecord {
  username: string | null;
  permissions: string[];
  data: Record<string, unknown>;
  streams: StreamSummary;
}

/** What the users table reads of a stream. */
export interface CoreStream {
  readonly stream: MediaStream | null;
  readonly label: string | null;
  readonly source: string | null;
}

// Method-shaped, so that the connection's slots, typed with their own `this`, fit.
type Slot<A extends unknown[]> = { bivarianceHack(...args: A): void }['bivarianceHack'];

export interface ConnectionCore<S extends CoreStream = CoreStream> {
  readonly id: string;
  readonly env: ConferenceEnvironment;
  readonly log: LogSink;
  group: string | null;
  username: string | null;
  permissions: string[];
  rtcConfiguration: RTCConfiguration | null;
  readonly users: Map<string, UserRecord>;
  readonly up: Map<string, S>;
  readonly down: Map<string, S>;
  /**
   * Candidates the server sent for streams this client does not know (yet), by stream id:
   * the first candidates of a new down stream may come before its offer.
   */
  readonly earlyIce: Map<string, RTCIceCandidateInit[]>;

  send(message: Record<string, unknown>): void;
  getRTCConfiguration(): RTCConfiguration | null;
  findByLocalId(localId: string): S | null;

  onuser: Slot<[id: string, kind: UserKind]> | null;
  onjoined: Slot<
    [
      kind: string,
      group: string,
      permissions: string[],
      status: Record<string, unknown>,
      data: Record<string, unknown>,
      error: string | null,
      message: string | null,
    ]
  > | null;
  ondownstream: Slot<[stream: S]> | null;
  onusermessage: Slot<[message: Record<string, unknown>]> | null;
}
