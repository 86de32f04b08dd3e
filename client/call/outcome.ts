// What the call engine reports instead of words: every failure is a CallError with a kind
// and the underlying detail (English, for the log). client/ui turns kinds into text.

export type CallErrorKind =
  /** The conference server refused the join (kind "fail" of its answer). */
  | 'join-refused'
  /** The join request itself failed (the authorisation server, a cut connection). */
  | 'join-failed'
  /** The service no longer gives this member the room's call credentials (401/403/404). */
  | 'credentials-refused'
  /** The server's "kicked" message, or it took this member out of the group. */
  | 'kicked'
  /** The server answered the join with a redirect, which is never followed. */
  | 'redirected'
  /** An operation needs the call's connection, and there is none. */
  | 'no-connection'
  /** A chat line longer than the chat takes. */
  | 'chat-too-long'
  /** The outgoing stream the operation works on is no longer published. */
  | 'stream-closed'
  /** No such device (none plugged in, or the chosen one went away). */
  | 'device-missing'
  /** The device is there but another program holds it, or it failed to start. */
  | 'device-busy'
  /** The user or the system refused access to the device. */
  | 'device-refused'
  /** A device failure of any other kind. */
  | 'device-failed';

/** Which device a device failure concerns. */
export type DeviceRole = 'microphone' | 'camera' | 'screen';

export class CallError extends Error {
  readonly kind: CallErrorKind;
  /** For device failures: which device. */
  readonly device: DeviceRole | null;

  constructor(kind: CallErrorKind, detail: string, device: DeviceRole | null = null, options?: { cause?: unknown }) {
    super(detail, options);
    this.name = 'CallError';
    this.kind = kind;
    this.device = device;
  }

  get detail(): string {
    return this.message;
  }
}

/** The English detail of any failure, for the log. */
export function failureDetail(failure: unknown): string {
  if (failure instanceof Error) return `${failure.name}: ${failure.message}`;
  return String(failure);
}

/**
 * A failure of getUserMedia or getDisplayMedia as a device failure, by the DOMException's
 * name: NotFoundError/OverconstrainedError (no such device), NotReadableError/AbortError
 * (held by another program or failed to start), NotAllowedError/SecurityError (refused).
 */
export function deviceFailure(failure: unknown, device: DeviceRole): CallError {
  if (failure instanceof CallError) return failure;
  const name = (failure as { name?: unknown } | null)?.name;
  const kind: CallErrorKind =
    name === 'NotFoundError' || name === 'OverconstrainedError' || name === 'DevicesNotFoundError'
      ? 'device-missing'
      : name === 'NotReadableError' || name === 'AbortError' || name === 'TrackStartError'
        ? 'device-busy'
        : name === 'NotAllowedError' || name === 'SecurityError' || name === 'PermissionDeniedError'
          ? 'device-refused'
          : 'device-failed';
  return new CallError(kind, failureDetail(failure), device, { cause: failure });
}

/** The reason line of a call that is (re)connecting. */
export type ReconnectReason = 'connecting' | 'restoring' | 'offline';

/** A short word from the server during a call (its "warning" and "error" user messages). */
export interface ServerNotice {
  kind: 'warning' | 'error';
  /** The server's own text (English as a rule); the view may show it only with a text of its own. */
  detail: string;
}
