// Every failure of the service client is a ServiceError: what went wrong as a kind, the HTTP
// status when there was an answer, and the English detail for the log. Words for the user are
// client/ui's business; only `serviceText`, the service's own (Russian) `error` member, is
// meant to be shown as it is.

export type ServiceErrorKind =
  /** The request never got an answer (no network, refused connection, DNS). */
  | 'network'
  /** 401/403: the sign-in is not (or no longer) accepted. */
  | 'refused'
  /** 429: too many requests; the same request later may work. */
  | 'rate-limited'
  /** 5xx or a proxy's error page: the service is down or overloaded. */
  | 'server'
  /** Any other refusal, with the service's own text when it sent one. */
  | 'service-said'
  /** The health probe failed (no answer, time-out or a non-2xx). */
  | 'unhealthy'
  /** No refresh token is held: nothing to renew the sign-in with. */
  | 'signed-out';

export class ServiceError extends Error {
  readonly kind: ServiceErrorKind;
  /** The HTTP status of the answer, when there was one. */
  readonly status: number | null;
  /** The service's `error` member, written for the user; null when it sent none. */
  readonly serviceText: string | null;

  constructor(kind: ServiceErrorKind, detail: string, status: number | null = null, serviceText: string | null = null) {
    super(detail);
    this.name = 'ServiceError';
    this.kind = kind;
    this.status = status;
    this.serviceText = serviceText;
  }

  /** The English detail (the message), for the log. */
  get detail(): string {
    return this.message;
  }
}

/** The kind of a refused answer by its status (a success never gets here). */
export function kindOfStatus(status: number): ServiceErrorKind {
  if (status === 401 || status === 403) return 'refused';
  if (status === 429) return 'rate-limited';
  if (status >= 500) return 'server';
  return 'service-said';
}

/**
 * A refused call-credentials request: the member's access is gone (401/403) or the room is
 * (404). Retrying cannot help; anything else (network, 5xx, 429) may pass later.
 */
export function isAccessRefusal(failure: unknown): boolean {
  if (!(failure instanceof ServiceError)) return false;
  return failure.kind === 'refused' || failure.kind === 'signed-out' || failure.status === 404;
}
