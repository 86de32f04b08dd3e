// The REST transport: bearer token, one silent refresh on 401, one typed failure
// (ServiceError) per outcome, caching off on every request, and the health probe.

import { HostClient } from '../host/host';
import { kindOfStatus, ServiceError } from './errors';
import { builtInServiceOrigin, normaliseServiceOrigin } from './origin';
import type { AuthSession, JsonRecord } from './types';

export type FetchFunction = (url: string, init: RequestInit) => Promise<Response>;

export interface Timers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/** What a caller asks apiRequest to send. */
export interface RequestDescription {
  /** GET when none is given. */
  method?: string;
  headers?: Record<string, string>;
  /** JSON text; the same text is sent again on the repeat after a refresh. */
  body?: string;
}

export interface ApiClientOptions {
  /** The service origin; the build's VITE_TAMSELL_SERVICE_ORIGIN when left out. */
  origin?: string;
  fetch?: FetchFunction;
  /** The desktop host; the page's window.tamsellHost when left out. */
  host?: HostClient;
  timers?: Timers;
}

/** Told once when the service refused to renew the sign-in (the saved one is already cleared). */
export type SessionRefusedListener = (failure: ServiceError) => void;

export const DEFAULT_HEALTH_TIMEOUT_MS = 2500;

const defaultTimers: Timers = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

function isRecord(value: unknown): value is JsonRecord {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The body as a JSON record; empty, unreadable, non-JSON or non-record bodies give {}. */
async function readRecord(response: Response): Promise<JsonRecord> {
  try {
    const parsed: unknown = JSON.parse(await response.text());
    return isRecord(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

function isSuccess(status: number): boolean {
  return status >= 200 && status <= 299;
}

function failureDetail(failure: unknown): string {
  return failure instanceof Error ? `${failure.name}: ${failure.message}` : String(failure);
}

/** The failure of an answer that is not a success, with the service's own text if any. */
function answerFailure(what: string, response: Response, record: JsonRecord): ServiceError {
  const text = typeof record['error'] === 'string' ? record['error'] : null;
  const detail = `${what}: the service answered ${response.status} ${response.statusText}`.trimEnd();
  return new ServiceError(kindOfStatus(response.status), detail, response.status, text);
}

export class ApiTransport {
  readonly origin: string;
  readonly apiBase: string;
  readonly healthUrl: string;
  readonly host: HostClient;
  private readonly fetchFn: FetchFunction;
  private readonly timers: Timers;
  private accessToken: string | null = null;
  private refreshToken: string | null = null;
  /**
   * The refresh in flight, shared by every request that meets 401 meanwhile. The service
   * rotates refresh tokens and treats a reused one as stolen, so overlapping requests must
   * not each refresh with the same token.
   */
  private refreshInFlight: Promise<AuthSession> | null = null;
  /** Set by the application view: a refused renewal takes the user back to the sign-in screen. */
  onSessionRefused: SessionRefusedListener | null = null;

  constructor(options: ApiClientOptions = {}) {
    this.origin = normaliseServiceOrigin(options.origin ?? builtInServiceOrigin());
    this.apiBase = `${this.origin}/v1`;
    this.healthUrl = `${this.origin}/healthz`;
    // Called through a closure: a browser's fetch throws when called on another `this`.
    this.fetchFn = options.fetch ?? ((url, init) => globalThis.fetch(url, init));
    this.host = options.host ?? HostClient.fromGlobal();
    this.timers = options.timers ?? defaultTimers;
  }

  /** The held refresh token (the body of the sign-out call), or null. */
  get heldRefreshToken(): string | null {
    return this.refreshToken;
  }

  /** The held access token, or null. */
  get heldAccessToken(): string | null {
    return this.accessToken;
  }

  setTokens(session: AuthSession): void {
    // The record comes from the service unchecked; a missing token is held as none rather
    // than sent as "Bearer undefined".
    this.accessToken = typeof session.accessToken === 'string' ? session.accessToken : null;
    this.refreshToken = typeof session.refreshToken === 'string' ? session.refreshToken : null;
  }

  clearTokens(): void {
    this.accessToken = null;
    this.refreshToken = null;
  }

  /** Holds a refresh token alone (the start-up restore has no access token yet). */
  holdRefreshToken(token: string): void {
    this.accessToken = null;
    this.refreshToken = token;
  }

  async apiRequest(path: string, description: RequestDescription = {}, allowRefresh = true): Promise<JsonRecord> {
    const headers = new Headers(description.headers);
    if (description.body !== undefined && !headers.has('Content-Type')) {
      headers.set('Content-Type', 'application/json');
    }
    const sentToken = this.accessToken;
    if (sentToken !== null) headers.set('Authorization', `Bearer ${sentToken}`);

    let response: Response;
    try {
      response = await this.fetchFn(this.apiBase + path, {
        method: description.method ?? 'GET',
        headers,
        body: description.body,
        cache: 'no-store',
      });
    } catch (failure) {
      throw new ServiceError('network', `${path}: no answer (${failureDetail(failure)})`);
    }

    if (response.status === 401 && allowRefresh && this.refreshToken !== null) {
      await this.renewAfterRefusal(response, sentToken);
      return this.apiRequest(path, description, false);
    }

    const record = await readRecord(response);
    if (!isSuccess(response.status)) throw answerFailure(path, response, record);
    return record;
  }

  /**
   * A long answer to read as it comes (a push channel): the bearer token and one silent
   * refresh on 401 as for apiRequest; a success comes back with its body unread, anything
   * else fails as apiRequest's failures do. The signal ends the request and the reading.
   */
  async openStream(path: string, signal: AbortSignal, allowRefresh = true): Promise<Response> {
    const headers = new Headers({ Accept: 'text/event-stream' });
    const sentToken = this.accessToken;
    if (sentToken !== null) headers.set('Authorization', `Bearer ${sentToken}`);
    let response: Response;
    try {
      response = await this.fetchFn(this.apiBase + path, { method: 'GET', headers, cache: 'no-store', signal });
    } catch (failure) {
      throw new ServiceError('network', `${path}: no answer (${failureDetail(failure)})`);
    }
    if (response.status === 401 && allowRefresh && this.refreshToken !== null) {
      await this.renewAfterRefusal(response, sentToken);
      return this.openStream(path, signal, false);
    }
    if (!isSuccess(response.status)) throw answerFailure(path, response, await readRecord(response));
    return response;
  }

  // A request was refused with 401 for `sentToken`: its body is dropped and the tokens are
  // renewed, unless a refresh that finished while the request was on its way has already
  // replaced that token (the repeat then goes with the new one).
  private async renewAfterRefusal(response: Response, sentToken: string | null): Promise<void> {
    await response.body?.cancel().catch(() => undefined);
    const renewedMeanwhile =
      this.refreshInFlight === null && this.accessToken !== null && this.accessToken !== sentToken;
    if (!renewedMeanwhile) this.setTokens(await this.refreshSession());
  }

  /**
   * Renews the tokens with the held refresh token and returns the service's AuthSession
   * without storing it. While one refresh is in flight, every further call joins it.
   */
  refreshSession(): Promise<AuthSession> {
    if (this.refreshInFlight === null) {
      this.refreshInFlight = this.sendRefresh().finally(() => {
        this.refreshInFlight = null;
      });
    }
    return this.refreshInFlight;
  }

  private async sendRefresh(): Promise<AuthSession> {
    const token = this.refreshToken;
    if (token === null) throw new ServiceError('signed-out', 'no refresh token is held');

    let response: Response;
    try {
      response = await this.fetchFn(`${this.apiBase}/session/refresh`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ refreshToken: token }),
        cache: 'no-store',
      });
    } catch (failure) {
      // An unreachable service never signs anybody out: tokens and saved sign-in stay.
      throw new ServiceError('network', `/session/refresh: no answer (${failureDetail(failure)})`);
    }
    const record = await readRecord(response);
    if (isSuccess(response.status)) return record as unknown as AuthSession;
    const failure = answerFailure('/session/refresh', response, record);
    // Only a refusal ends the sign-in. A limit (429), a server error or a proxy's 502 says
    // nothing about the token: it stays, saved and held, and a later request tries again;
    // clearing it there would turn every overload into a permanent sign-out.
    if (failure.kind === 'refused') {
      this.clearTokens();
      try {
        await this.host.clearSavedSession();
      } catch {
        // The saved sign-in is the host's to keep; the service will refuse it again at start.
      }
      this.onSessionRefused?.(failure);
    }
    throw failure;
  }

  /** Probes the health address; fails as "unhealthy" on any non-2xx, error or time-out. */
  async checkHealth(timeoutMs = DEFAULT_HEALTH_TIMEOUT_MS): Promise<void> {
    const abort = new AbortController();
    const timer = this.timers.setTimeout(() => abort.abort(), timeoutMs);
    try {
      const response = await this.fetchFn(this.healthUrl, {
        method: 'GET',
        cache: 'no-store',
        signal: abort.signal,
      });
      // The body is never read; releasing it frees the connection at once.
      await response.body?.cancel().catch(() => undefined);
      if (!isSuccess(response.status)) {
        throw new ServiceError('unhealthy', `health: the service answered ${response.status}`, response.status);
      }
    } catch (error) {
      if (error instanceof ServiceError) throw error;
      throw new ServiceError('unhealthy', `health: no answer (${failureDetail(error)})`);
    } finally {
      this.timers.clearTimeout(timer);
    }
  }
}
