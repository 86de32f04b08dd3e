// A scripted fetch for tests: every request is recorded, and each one is answered by the
// next reply in the queue (a Response, an error to throw, or a function of the request).

import type { FetchFunction } from '../../service/apiTransport';

export interface RecordedRequest {
  url: string;
  method: string;
  headers: Headers;
  body: string | undefined;
  cache: RequestCache | undefined;
  signal: AbortSignal | undefined;
}

export type Reply = Response | Error | ((request: RecordedRequest) => Response | Promise<Response>);

export function jsonReply(status: number, body?: unknown): Response {
  return new Response(body === undefined ? null : JSON.stringify(body), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });
}

export function textReply(status: number, body: string | null): Response {
  return new Response(body, { status });
}

/** Never answers; fails when the request's signal aborts (a service that hangs). */
export function hangingReply(request: RecordedRequest): Promise<Response> {
  return new Promise((_resolve, reject) => {
    request.signal?.addEventListener('abort', () => reject(request.signal?.reason));
  });
}

/** A reply that waits until the test releases it with a response. */
export function heldReply(): { reply: () => Promise<Response>; release: (response: Response) => void } {
  let release: (response: Response) => void = () => undefined;
  const pending = new Promise<Response>((resolve) => (release = resolve));
  return { reply: () => pending, release: (response) => release(response) };
}

/**
 * A server-sent event channel the test writes into: `reply` answers the request with it; the
 * test ends it (`close`) or drops it (`drop`), and the request's abort drops it too.
 */
export function eventStreamReply() {
  let control!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (control = c) });
  const encoder = new TextEncoder();
  const fail = (reason: unknown) => {
    try {
      control.error(reason);
    } catch {
      // Already ended.
    }
  };
  return {
    reply: (request: RecordedRequest) => {
      request.signal?.addEventListener('abort', () => fail(new DOMException('aborted', 'AbortError')));
      return new Response(body, { status: 200, headers: { 'Content-Type': 'text/event-stream' } });
    },
    write: (text: string) => control.enqueue(encoder.encode(text)),
    /** Writes one event with its data as one line of JSON. */
    send: (event: string, data: unknown) =>
      control.enqueue(encoder.encode(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`)),
    close: () => control.close(),
    drop: () => fail(new TypeError('network error')),
  };
}

export class FakeFetch {
  readonly requests: RecordedRequest[] = [];
  private readonly replies: Reply[] = [];
  /** Address ending → the answer of every request to it, outside the queue (and unrecorded). */
  private readonly routes = new Map<string, (request: RecordedRequest) => Response | Promise<Response>>();

  /**
   * Answers every request whose address ends with `ending` with `reply`, whatever the queue
   * holds, and leaves those requests out of `requests` (a long-lived channel beside the test).
   */
  route(ending: string, reply: (request: RecordedRequest) => Response | Promise<Response>): this {
    this.routes.set(ending, reply);
    return this;
  }

  /** Ends a route: its requests go through the queue again. */
  unroute(ending: string): this {
    this.routes.delete(ending);
    return this;
  }

  /** Queues replies for the coming requests, in order. */
  reply(...replies: Reply[]): this {
    this.replies.push(...replies);
    return this;
  }

  readonly fetch: FetchFunction = async (url, init) => {
    const request: RecordedRequest = {
      url,
      method: init.method ?? 'GET',
      headers: new Headers(init.headers),
      body: typeof init.body === 'string' ? init.body : undefined,
      cache: init.cache,
      signal: init.signal ?? undefined,
    };
    for (const [ending, routed] of this.routes) if (url.endsWith(ending)) return routed(request);
    this.requests.push(request);
    const reply = this.replies.shift();
    if (reply === undefined) throw new Error(`unexpected request ${request.method} ${url}`);
    if (reply instanceof Error) throw reply;
    if (reply instanceof Response) return reply;
    return reply(request);
  };

  /** The request bodies parsed as JSON (undefined where there was none). */
  bodies(): unknown[] {
    return this.requests.map((request) =>
      request.body === undefined ? undefined : (JSON.parse(request.body) as unknown),
    );
  }
}
