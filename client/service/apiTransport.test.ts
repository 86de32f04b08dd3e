import { afterEach, describe, expect, it, vi } from 'vitest';
import { HostClient } from '../host/host';
import { ApiClient } from './apiClient';
import { type Reply, hangingReply, heldReply, jsonReply, textReply } from '../testing/service/fakeFetch';
import { ServiceError } from './errors';
import { TEST_ORIGIN, authSession, createTestRig, failureOf } from '../testing/service/testRig';

const OLD = authSession('old');

const NEW = authSession('new');

describe('service origin', () => {
  it.each([
    ['https://service.test', 'https://service.test/v1/rooms'],
    ['https://service.test/', 'https://service.test/v1/rooms'],
  ])('%s gives the same addresses', async (origin, expected) => {
    const { net } = createTestRig();
    const api = new ApiClient({ origin, fetch: net.fetch });
    net.reply(jsonReply(200, {}), jsonReply(200));
    await api.apiRequest('/rooms');
    await api.checkHealth();
    expect(net.requests.map((r) => r.url)).toEqual([expected, 'https://service.test/healthz']);
  });

  it('comes from the build setting when none is given, one trailing "/" removed', () => {
    vi.stubEnv('VITE_TAMSELL_SERVICE_ORIGIN', 'https://built.in.test/');
    try {
      expect(new ApiClient().apiBase).toBe('https://built.in.test/v1');
      vi.stubEnv('VITE_TAMSELL_SERVICE_ORIGIN', '');
      expect(() => new ApiClient()).toThrow(/VITE_TAMSELL_SERVICE_ORIGIN/);
    } finally {
      vi.unstubAllEnvs();
    }
  });
});

interface OutcomeCase {
  name: string;
  tokens?: typeof OLD;
  allowRefresh?: boolean;
  replies: Reply[];
  result?: unknown;
  /** The ServiceError's kind, status and the service's own text. */
  failure?: Pick<ServiceError, 'kind' | 'status' | 'serviceText'>;
  /** Method and path (after /v1) of every request sent, in order. */
  sent: string[];
}

const outcomes: OutcomeCase[] = [
  {
    name: '200 with JSON record',
    replies: [jsonReply(200, { rooms: [] })],
    result: { rooms: [] },
    sent: ['GET /rooms'],
  },
  { name: '200 with empty body', replies: [textReply(200, '')], result: {}, sent: ['GET /rooms'] },
  { name: '200 with non-JSON body', replies: [textReply(200, 'ok')], result: {}, sent: ['GET /rooms'] },
  { name: '200 with a JSON list', replies: [jsonReply(200, [1, 2])], result: {}, sent: ['GET /rooms'] },
  { name: '204 without body', replies: [textReply(204, null)], result: {}, sent: ['GET /rooms'] },
  {
    name: '400 with a text error',
    replies: [jsonReply(400, { error: 'Название  слишком длинное' })],
    failure: { kind: 'service-said', status: 400, serviceText: 'Название  слишком длинное' },
    sent: ['GET /rooms'],
  },
  {
    name: '400 with a number error',
    replies: [jsonReply(400, { error: 42 })],
    failure: { kind: 'service-said', status: 400, serviceText: null },
    sent: ['GET /rooms'],
  },
  {
    name: '400 with a record error',
    replies: [jsonReply(400, { error: { text: 'x' } })],
    failure: { kind: 'service-said', status: 400, serviceText: null },
    sent: ['GET /rooms'],
  },
  {
    name: '401 without refresh token',
    replies: [jsonReply(401, { error: 'Нужен вход' })],
    failure: { kind: 'refused', status: 401, serviceText: 'Нужен вход' },
    sent: ['GET /rooms'],
  },
  {
    name: '401 with tokens but allowRefresh false',
    tokens: OLD,
    allowRefresh: false,
    replies: [textReply(401, '')],
    failure: { kind: 'refused', status: 401, serviceText: null },
    sent: ['GET /rooms'],
  },
  {
    name: '401 with refresh token: one refresh, one repeat',
    tokens: OLD,
    replies: [jsonReply(401, { error: 'expired' }), jsonReply(200, NEW), jsonReply(200, { rooms: ['r'] })],
    result: { rooms: ['r'] },
    sent: ['GET /rooms', 'POST /session/refresh', 'GET /rooms'],
  },
  {
    name: '401 on the repeat is not refreshed again',
    tokens: OLD,
    replies: [textReply(401, ''), jsonReply(200, NEW), jsonReply(401, { error: 'Доступ закрыт' })],
    failure: { kind: 'refused', status: 401, serviceText: 'Доступ закрыт' },
    sent: ['GET /rooms', 'POST /session/refresh', 'GET /rooms'],
  },
  {
    name: '401 on the repeat without error text',
    tokens: OLD,
    replies: [textReply(401, ''), jsonReply(200, NEW), textReply(401, '')],
    failure: { kind: 'refused', status: 401, serviceText: null },
    sent: ['GET /rooms', 'POST /session/refresh', 'GET /rooms'],
  },
  {
    name: '502 with an HTML body',
    replies: [textReply(502, '<html><body>Bad Gateway</body></html>')],
    failure: { kind: 'server', status: 502, serviceText: null },
    sent: ['GET /rooms'],
  },
  {
    name: '429 with a text error',
    replies: [jsonReply(429, { error: 'Слишком много запросов' })],
    failure: { kind: 'rate-limited', status: 429, serviceText: 'Слишком много запросов' },
    sent: ['GET /rooms'],
  },
  {
    name: '404 without a body',
    replies: [textReply(404, '')],
    failure: { kind: 'service-said', status: 404, serviceText: null },
    sent: ['GET /rooms'],
  },
  {
    name: 'network failure',
    replies: [new TypeError('fetch failed')],
    failure: { kind: 'network', status: null, serviceText: null },
    sent: ['GET /rooms'],
  },
];

describe('apiRequest outcomes', () => {
  it.each(outcomes)('$name', async (c) => {
    const { api, net } = createTestRig({ tokens: c.tokens });
    net.reply(...c.replies);
    const outcome = api.apiRequest('/rooms', {}, c.allowRefresh ?? true);
    if (c.failure === undefined) await expect(outcome).resolves.toEqual(c.result);
    else expect(await failureOf(outcome)).toMatchObject({ name: 'ServiceError', ...c.failure });
    expect(net.requests.map((r) => `${r.method} ${r.url.slice(`${TEST_ORIGIN}/v1`.length)}`)).toEqual(c.sent);
    for (const request of net.requests) expect(request.cache).toBe('no-store');
  });

  it('repeats with the same body and the new access token; the refresh carries no bearer', async () => {
    const { api, net } = createTestRig({ tokens: OLD });
    net.reply(textReply(401, ''), jsonReply(200, NEW), jsonReply(200, { ok: true }));
    await api.apiRequest('/rooms', { method: 'POST', body: '{"name":" x "}' });
    const [first, refresh, repeat] = net.requests;
    expect(first?.headers.get('Authorization')).toBe('Bearer access-old');
    expect(refresh?.headers.get('Authorization')).toBeNull();
    expect(refresh?.headers.get('Content-Type')).toBe('application/json');
    expect(net.bodies()[1]).toEqual({ refreshToken: 'refresh-old' });
    expect(repeat?.headers.get('Authorization')).toBe('Bearer access-new');
    expect(repeat?.method).toBe('POST');
    expect(repeat?.body).toBe('{"name":" x "}');
    expect(api.heldRefreshToken).toBe('refresh-new');
  });

  it("builds headers: JSON content type for a body, the caller's own type kept, bearer replaced", async () => {
    const { api, net } = createTestRig({ tokens: OLD });
    net.reply(jsonReply(200), jsonReply(200), jsonReply(200));
    await api.apiRequest('/a', { method: 'POST', body: '{}' });
    await api.apiRequest('/b', { method: 'POST', body: 'x', headers: { 'content-type': 'text/plain' } });
    await api.apiRequest('/c', { headers: { Authorization: 'Bearer caller', 'X-Extra': '1' } });
    const [a, b, c] = net.requests;
    expect(a?.headers.get('Content-Type')).toBe('application/json');
    expect(b?.headers.get('Content-Type')).toBe('text/plain');
    expect(c?.headers.get('Content-Type')).toBeNull();
    expect(c?.headers.get('Authorization')).toBe('Bearer access-old');
    expect(c?.headers.get('X-Extra')).toBe('1');
    expect(c?.method).toBe('GET');
  });

  it("sends no Authorization without an access token and keeps the caller's", async () => {
    const { api, net } = createTestRig();
    net.reply(jsonReply(200));
    await api.apiRequest('/c', { headers: { Authorization: 'Bearer caller' } });
    expect(net.requests[0]?.headers.get('Authorization')).toBe('Bearer caller');
  });

  it('leaves the tokens as they were when the service is unreachable', async () => {
    const { api, net, bridge } = createTestRig({ tokens: OLD });
    net.reply(new TypeError('fetch failed'));
    expect(await failureOf(api.apiRequest('/rooms'))).toMatchObject({ kind: 'network' });
    expect(api.heldAccessToken).toBe('access-old');
    expect(api.heldRefreshToken).toBe('refresh-old');
    expect(bridge.calls).toEqual([]);
  });
});

describe('refresh', () => {
  it('refused: tokens cleared, host asked to clear, listener told once; next request has no bearer', async () => {
    const { api, net, bridge } = createTestRig({ tokens: OLD, saved: 'refresh-old' });
    const refused: ServiceError[] = [];
    api.onSessionRefused = (failure) => refused.push(failure);
    net.reply(textReply(401, ''), jsonReply(401, { error: 'token reused' }), jsonReply(401, { error: 'Нужен вход' }));
    expect(await failureOf(api.apiRequest('/rooms'))).toMatchObject({ kind: 'refused', status: 401 });
    expect(api.heldAccessToken).toBeNull();
    expect(api.heldRefreshToken).toBeNull();
    expect(bridge.commandNames()).toEqual(['clear_saved_session']);
    expect(bridge.saved).toBeNull();
    expect(refused).toHaveLength(1);

    expect(await failureOf(api.apiRequest('/rooms'))).toMatchObject({ serviceText: 'Нужен вход' });
    expect(net.requests[2]?.headers.get('Authorization')).toBeNull();
    expect(net.requests).toHaveLength(3);
    expect(refused).toHaveLength(1);
  });

  // Only a refusal may sign a user out: a limit, an overloaded service or a proxy's error
  // page says nothing about the token, and clearing it there would sign people out for good.
  it.each([
    { answer: textReply(401, ''), kind: 'refused', signedOut: true },
    { answer: jsonReply(403, { error: 'Доступ закрыт' }), kind: 'refused', signedOut: true },
    { answer: jsonReply(429, { error: 'Слишком часто' }), kind: 'rate-limited', signedOut: false },
    { answer: textReply(500, 'boom'), kind: 'server', signedOut: false },
    { answer: textReply(502, '<html>Bad Gateway</html>'), kind: 'server', signedOut: false },
    { answer: textReply(503, ''), kind: 'server', signedOut: false },
    { answer: textReply(400, ''), kind: 'service-said', signedOut: false },
    { answer: new TypeError('fetch failed'), kind: 'network', signedOut: false },
  ] as { answer: Reply; kind: string; signedOut: boolean }[])(
    'answer $kind ($answer.status): signed out $signedOut',
    async ({ answer, kind, signedOut }) => {
      const { api, net, bridge } = createTestRig({ tokens: OLD, saved: 'refresh-old' });
      let told = 0;
      api.onSessionRefused = () => told++;
      net.reply(answer);
      expect(await failureOf(api.refreshSession())).toMatchObject({ name: 'ServiceError', kind });
      expect(api.heldRefreshToken).toBe(signedOut ? null : 'refresh-old');
      expect(api.heldAccessToken).toBe(signedOut ? null : 'access-old');
      expect(bridge.saved).toBe(signedOut ? null : 'refresh-old');
      expect(told).toBe(signedOut ? 1 : 0);

      // Kept: the next request refreshes with the same token and goes on.
      if (signedOut) return;
      net.reply(textReply(401, ''), jsonReply(200, NEW), jsonReply(200, { rooms: [] }));
      await expect(api.apiRequest('/rooms')).resolves.toEqual({ rooms: [] });
      expect(net.bodies().at(-2)).toEqual({ refreshToken: 'refresh-old' });
    },
  );

  it('refused: a failing host clear is ignored', async () => {
    const { api, net, bridge } = createTestRig({ tokens: OLD });
    bridge.failures.set('clear_saved_session', 'Access is denied.');
    net.reply(textReply(401, ''));
    expect(await failureOf(api.refreshSession())).toMatchObject({ kind: 'refused' });
    expect(bridge.commandNames()).toEqual(['clear_saved_session']);
    expect(api.heldRefreshToken).toBeNull();
  });

  it('refused outside the desktop host still fails as refused', async () => {
    const { net } = createTestRig();
    const api = new ApiClient({ origin: TEST_ORIGIN, fetch: net.fetch, host: new HostClient(null) });
    api.setTokens(OLD);
    net.reply(textReply(403, ''));
    expect(await failureOf(api.refreshSession())).toMatchObject({ kind: 'refused', status: 403 });
  });

  it('without a refresh token fails at once, without a request', async () => {
    const { api, net } = createTestRig();
    expect(await failureOf(api.refreshSession())).toMatchObject({ kind: 'signed-out' });
    expect(net.requests).toHaveLength(0);
  });

  it('returns the session without storing it', async () => {
    const { api, net } = createTestRig({ tokens: OLD });
    net.reply(jsonReply(200, NEW));
    await expect(api.refreshSession()).resolves.toEqual(NEW);
    expect(api.heldRefreshToken).toBe('refresh-old');
  });

  it('joins overlapping refreshes: two parallel 401s give one refresh and two repeats', async () => {
    const { api, net } = createTestRig({ tokens: OLD });
    net.reply(
      textReply(401, ''),
      textReply(401, ''),
      jsonReply(200, NEW),
      (r) => jsonReply(200, { path: r.url, auth: r.headers.get('Authorization') }),
      (r) => jsonReply(200, { path: r.url, auth: r.headers.get('Authorization') }),
    );
    const [a, b] = await Promise.all([api.apiRequest('/a'), api.apiRequest('/b')]);
    expect(a).toEqual({ path: `${TEST_ORIGIN}/v1/a`, auth: 'Bearer access-new' });
    expect(b).toEqual({ path: `${TEST_ORIGIN}/v1/b`, auth: 'Bearer access-new' });
    const refreshes = net.requests.filter((r) => r.url.endsWith('/session/refresh'));
    expect(refreshes).toHaveLength(1);
    expect(net.requests).toHaveLength(5);
  });

  it('joined requests share a refused refresh: both fail, the host clears once', async () => {
    const { api, net, bridge } = createTestRig({ tokens: OLD });
    net.reply(textReply(401, ''), textReply(401, ''), textReply(401, ''));
    const results = await Promise.allSettled([api.apiRequest('/a'), api.apiRequest('/b')]);
    for (const result of results) {
      expect(result).toMatchObject({ status: 'rejected', reason: { kind: 'refused' } });
    }
    expect(net.requests).toHaveLength(3);
    expect(bridge.commandNames()).toEqual(['clear_saved_session']);
  });

  it('a 401 for a token that a finished refresh replaced repeats without refreshing again', async () => {
    const { api, net } = createTestRig({ tokens: OLD });
    const slow = heldReply();
    net.reply(slow.reply, textReply(401, ''), jsonReply(200, NEW), jsonReply(200, { a: 1 }));
    net.reply((r) => jsonReply(200, { b: r.headers.get('Authorization') }));
    const b = api.apiRequest('/b'); // sent with the old token, answered late
    await vi.waitFor(() => expect(net.requests).toHaveLength(1));
    await expect(api.apiRequest('/a')).resolves.toEqual({ a: 1 });
    slow.release(textReply(401, ''));
    await expect(b).resolves.toEqual({ b: 'Bearer access-new' });
    expect(net.requests.filter((r) => r.url.endsWith('/session/refresh'))).toHaveLength(1);
  });

  it('a later 401 after a finished refresh refreshes again with the new token', async () => {
    const { api, net } = createTestRig({ tokens: OLD });
    const third = authSession('third');
    net.reply(
      textReply(401, ''),
      jsonReply(200, NEW),
      jsonReply(200),
      textReply(401, ''),
      jsonReply(200, third),
      jsonReply(200),
    );
    await api.apiRequest('/a');
    await api.apiRequest('/b');
    expect(net.bodies()[4]).toEqual({ refreshToken: 'refresh-new' });
    expect(api.heldRefreshToken).toBe('refresh-third');
  });
});

describe('checkHealth', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('succeeds on 2xx with no bearer, caching off, without reading the body', async () => {
    const { api, net } = createTestRig({ tokens: OLD });
    net.reply(textReply(200, 'not json'));
    await expect(api.checkHealth()).resolves.toBeUndefined();
    expect(net.requests[0]?.url).toBe(`${TEST_ORIGIN}/healthz`);
    expect(net.requests[0]?.headers.get('Authorization')).toBeNull();
    expect(net.requests[0]?.cache).toBe('no-store');
  });

  it.each([
    ['503', textReply(503, '{"error":"down"}') as Reply],
    ['network failure', new TypeError('fetch failed') as Reply],
  ])('fails as unhealthy on %s', async (_name, reply) => {
    const { api, net } = createTestRig();
    net.reply(reply);
    expect(await failureOf(api.checkHealth())).toMatchObject({ name: 'ServiceError', kind: 'unhealthy' });
  });

  it('a service that never answers fails after 2500 ms and no sooner; the timer is gone', async () => {
    vi.useFakeTimers();
    const { api, net } = createTestRig();
    net.reply(hangingReply);
    let settled: string | null = null;
    const probe = api
      .checkHealth()
      .then(
        () => 'resolved',
        (e: unknown) => (e instanceof ServiceError ? e.kind : 'not a service error'),
      )
      .then((s) => (settled = s));
    await vi.advanceTimersByTimeAsync(2499);
    expect(settled).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    await probe;
    expect(settled).toBe('unhealthy');
    expect(net.requests[0]?.signal?.aborted).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('honours a caller time-out and cancels its timer when the answer comes first', async () => {
    vi.useFakeTimers();
    const { api, net } = createTestRig();
    net.reply(hangingReply, textReply(204, null));
    const slow = api.checkHealth(100).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(100);
    expect(await slow).toMatchObject({ kind: 'unhealthy' });
    await api.checkHealth(100);
    expect(vi.getTimerCount()).toBe(0);
  });
});
