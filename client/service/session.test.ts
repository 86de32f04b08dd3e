import { describe, expect, it } from 'vitest';
import { HostClient, NO_HOST_FAILURE } from '../host/host';
import { ApiClient } from './apiClient';
import { FakeFetch, jsonReply, textReply, type Reply } from '../testing/service/fakeFetch';
import { activateInvitation, restoreSession } from './session';
import { TEST_ORIGIN, authSession, createTestRig, failureOf } from '../testing/service/testRig';

const NEW = authSession('new');

describe('restoreSession', () => {
  it.each([
    ['nothing saved', null],
    ['empty text saved', ''],
  ])('%s: no session, no request', async (_name, saved) => {
    const { api, net, bridge } = createTestRig({ saved });
    await expect(restoreSession(api)).resolves.toEqual({ kind: 'none' });
    expect(net.requests).toHaveLength(0);
    expect(bridge.commandNames()).toEqual(['load_saved_session']);
  });

  it('renews the saved token, holds the new pair and saves the new refresh token', async () => {
    const { api, net, bridge } = createTestRig({ saved: 'refresh-saved' });
    net.reply(jsonReply(200, NEW), jsonReply(200, { rooms: [] }));
    await expect(restoreSession(api)).resolves.toEqual({ kind: 'restored', session: NEW, saved: true });
    expect(net.bodies()[0]).toEqual({ refreshToken: 'refresh-saved' });
    expect(net.requests[0]?.headers.get('Authorization')).toBeNull();
    expect(bridge.saved).toBe('refresh-new');
    expect(bridge.calls[1]).toEqual({ name: 'save_session', args: { token: 'refresh-new' } });
    await api.rooms();
    expect(net.requests[1]?.headers.get('Authorization')).toBe('Bearer access-new');
  });

  // Only a refusal forgets the saved sign-in; anything else keeps it for a later attempt.
  it.each([
    { answer: jsonReply(401, { error: 'revoked' }) as Reply, kind: 'refused', kept: false },
    { answer: textReply(403, '') as Reply, kind: 'refused', kept: false },
    { answer: textReply(429, '') as Reply, kind: 'unreachable', kept: true },
    { answer: textReply(502, '<html>Bad Gateway</html>') as Reply, kind: 'unreachable', kept: true },
    { answer: textReply(503, '') as Reply, kind: 'unreachable', kept: true },
    { answer: new TypeError('fetch failed') as Reply, kind: 'unreachable', kept: true },
  ])('a renewal answered $kind: saved sign-in kept $kept, no tokens held', async ({ answer, kind, kept }) => {
    const { api, net, bridge } = createTestRig({ saved: 'refresh-saved' });
    net.reply(answer);
    await expect(restoreSession(api)).resolves.toMatchObject({ kind });
    expect(api.heldRefreshToken).toBeNull();
    expect(api.heldAccessToken).toBeNull();
    expect(bridge.saved).toBe(kept ? 'refresh-saved' : null);
    if (!kept) return;

    // The next attempt, with the service back, signs in silently with the kept token.
    net.reply(jsonReply(200, NEW));
    await expect(restoreSession(api)).resolves.toEqual({ kind: 'restored', session: NEW, saved: true });
    expect(net.bodies().at(-1)).toEqual({ refreshToken: 'refresh-saved' });
  });

  it('host cannot save the renewed sign-in: signed in for this run, reported as not saved', async () => {
    const { api, net, bridge } = createTestRig({ saved: 'refresh-saved' });
    bridge.failures.set('save_session', 'CryptProtectData failed');
    net.reply(jsonReply(200, NEW));
    await expect(restoreSession(api)).resolves.toEqual({ kind: 'restored', session: NEW, saved: false });
    expect(api.heldAccessToken).toBe('access-new');
    expect(bridge.saved).toBe('refresh-saved');
  });

  it("host cannot load: the restore fails with the host's text", async () => {
    const { api, bridge } = createTestRig();
    bridge.failures.set('load_saved_session', 'The data is invalid.');
    await expect(restoreSession(api)).rejects.toBe('The data is invalid.');
  });

  it('outside the desktop host the restore fails without any request', async () => {
    const net = new FakeFetch();
    const api = new ApiClient({ origin: TEST_ORIGIN, fetch: net.fetch, host: new HostClient(null) });
    await expect(restoreSession(api)).rejects.toBe(NO_HOST_FAILURE);
    expect(net.requests).toHaveLength(0);
  });
});

describe('activateInvitation', () => {
  it('trims code and name (case kept), holds the tokens and saves the refresh token', async () => {
    const { api, net, bridge } = createTestRig();
    net.reply(jsonReply(200, NEW));
    await expect(activateInvitation(api, '  TAM-abCD-1234-xyZW\t', ' Саша  ')).resolves.toEqual({
      session: NEW,
      saved: true,
    });
    expect(net.requests[0]?.url).toBe(`${TEST_ORIGIN}/v1/invitations/activate`);
    expect(net.requests[0]?.method).toBe('POST');
    expect(net.bodies()[0]).toEqual({ code: 'TAM-abCD-1234-xyZW', name: 'Саша' });
    expect(api.heldAccessToken).toBe('access-new');
    expect(bridge.saved).toBe('refresh-new');
  });

  it.each([
    ['with an error text', jsonReply(401, { error: 'Код уже использован' }), 'Код уже использован'],
    ['without an error text', textReply(401, ''), null],
  ])('a 401 %s is reported and never refreshed', async (_name, reply, text) => {
    // Tokens left from an earlier session must not turn the 401 into a refresh.
    const { api, net, bridge } = createTestRig({ tokens: authSession('old') });
    net.reply(reply);
    expect(await failureOf(activateInvitation(api, 'TAM-1', 'Саша'))).toMatchObject({
      kind: 'refused',
      status: 401,
      serviceText: text,
    });
    expect(net.requests).toHaveLength(1);
    expect(bridge.calls).toEqual([]);
  });

  it('unreachable service: a network failure', async () => {
    const { api, net } = createTestRig();
    net.reply(new TypeError('fetch failed'));
    expect(await failureOf(activateInvitation(api, 'TAM-1', 'Саша'))).toMatchObject({ kind: 'network' });
  });

  it('host cannot save: still signed in for this run, reported as not saved', async () => {
    const { api, net, bridge } = createTestRig();
    bridge.failures.set('save_session', 'Access is denied.');
    net.reply(jsonReply(200, NEW));
    await expect(activateInvitation(api, 'TAM-1', 'Саша')).resolves.toEqual({ session: NEW, saved: false });
    expect(api.heldRefreshToken).toBe('refresh-new');
    expect(bridge.saved).toBeNull();
  });
});
