import { describe, expect, it } from 'vitest';
import type { ApiClient } from './apiClient';
import { jsonReply, textReply } from '../testing/service/fakeFetch';
import { TEST_ORIGIN, authSession, createTestRig, failureOf } from '../testing/service/testRig';

const ROOM = 'room/1 ü';
const ROOM_ENC = 'room%2F1%20%C3%BC';

interface EndpointCase {
  name: string;
  call: (api: ApiClient) => Promise<unknown>;
  method: string;
  path: string;
  body?: unknown;
}

const endpoints: EndpointCase[] = [
  { name: 'rooms', call: (a) => a.rooms(), method: 'GET', path: '/rooms' },
  { name: 'invitations', call: (a) => a.invitations(ROOM), method: 'GET', path: `/invitations?roomId=${ROOM_ENC}` },
  { name: 'roomMembers', call: (a) => a.roomMembers(ROOM), method: 'GET', path: `/rooms/${ROOM_ENC}/members` },
  {
    name: 'revokeRoomMember',
    call: (a) => a.revokeRoomMember(ROOM, 'u?1&x=#'),
    method: 'DELETE',
    path: `/rooms/${ROOM_ENC}/members/u%3F1%26x%3D%23`,
  },
  {
    name: 'callCredentials',
    call: (a) => a.callCredentials(ROOM),
    method: 'POST',
    path: '/calls/credentials',
    body: { roomId: ROOM },
  },
  {
    name: 'callCredentials with a numeric id',
    call: (a) => a.callCredentials(7),
    method: 'POST',
    path: '/calls/credentials',
    body: { roomId: 7 },
  },
  { name: 'turnCredentials', call: (a) => a.turnCredentials(), method: 'GET', path: '/calls/turn-credentials' },
  {
    name: 'createRoom keeps spaces',
    call: (a) => a.createRoom('  Кухня '),
    method: 'POST',
    path: '/rooms',
    body: { name: '  Кухня ' },
  },
  { name: 'createInvite', call: (a) => a.createInvite(12), method: 'POST', path: '/invitations', body: { roomId: 12 } },
  {
    name: 'redeemInvite trims the code',
    call: (a) => a.redeemInvite(' \tTAM-aaaa-BBBB-cccc \n'),
    method: 'POST',
    path: '/invitations/redeem',
    body: { code: 'TAM-aaaa-BBBB-cccc' },
  },
  {
    name: 'revokeInvite',
    call: (a) => a.revokeInvite("i!~*'()-_.9"),
    method: 'DELETE',
    path: "/invitations/i!~*'()-_.9",
  },
  { name: 'revokeUser', call: (a) => a.revokeUser(42), method: 'DELETE', path: '/users/42' },
  { name: 'reportPresence', call: (a) => a.reportPresence(ROOM), method: 'PUT', path: `/rooms/${ROOM_ENC}/presence` },
  { name: 'endPresence', call: (a) => a.endPresence(ROOM), method: 'DELETE', path: `/rooms/${ROOM_ENC}/presence` },
  { name: 'presence', call: (a) => a.presence(), method: 'GET', path: '/presence' },
];

describe('endpoint table', () => {
  it.each(endpoints)('$name', async (c) => {
    const { api, net } = createTestRig({ tokens: authSession('a') });
    net.reply(jsonReply(200, { answered: true }));
    const answer = await c.call(api);
    expect(net.requests).toHaveLength(1);
    const [request] = net.requests;
    expect(request?.method).toBe(c.method);
    expect(request?.url).toBe(`${TEST_ORIGIN}/v1${c.path}`);
    expect(request?.headers.get('Authorization')).toBe('Bearer access-a');
    expect(net.bodies()[0]).toEqual(c.body);
    if (c.body !== undefined) expect(request?.headers.get('Content-Type')).toBe('application/json');
    if (c.method !== 'DELETE') expect(answer).toEqual({ answered: true });
  });

  it('a DELETE answered 204 without a body succeeds', async () => {
    const { api, net } = createTestRig({ tokens: authSession('a') });
    net.reply(textReply(204, null));
    await expect(api.revokeInvite('x')).resolves.toBeUndefined();
  });

  it("answers pass through unchecked, failures carry apiRequest's outcome", async () => {
    const { api, net } = createTestRig();
    net.reply(textReply(200, ''), jsonReply(403, { error: 'Только владелец' }));
    await expect(api.rooms()).resolves.toEqual({});
    expect(await failureOf(api.createInvite(1))).toMatchObject({ kind: 'refused', serviceText: 'Только владелец' });
  });
});

describe('logout', () => {
  it('ends the session on the service, forgets the tokens and empties the vault', async () => {
    const { api, net, bridge } = createTestRig({ tokens: authSession('a'), saved: 'refresh-a' });
    net.reply(textReply(204, null));
    await api.logout();
    expect(net.requests[0]?.url).toBe(`${TEST_ORIGIN}/v1/session/logout`);
    expect(net.requests[0]?.method).toBe('POST');
    expect(net.bodies()).toEqual([{ refreshToken: 'refresh-a' }]);
    expect(api.heldAccessToken).toBeNull();
    expect(api.heldRefreshToken).toBeNull();
    expect(bridge.saved).toBeNull();
  });

  it('sends null without a refresh token', async () => {
    const { api, net } = createTestRig();
    net.reply(textReply(401, ''));
    await api.logout();
    expect(net.bodies()).toEqual([{ refreshToken: null }]);
  });

  it.each([
    ['without network', new TypeError('fetch failed')],
    ['with a service error', jsonReply(500, { error: 'db down' })],
  ])('%s still signs out locally', async (_name, reply) => {
    const { api, net, bridge } = createTestRig({ tokens: authSession('a'), saved: 'refresh-a' });
    net.reply(reply);
    await api.logout();
    expect(api.heldRefreshToken).toBeNull();
    expect(bridge.commandNames()).toEqual(['clear_saved_session']);
    expect(bridge.saved).toBeNull();
  });

  it('renews an expired access token before ending the session', async () => {
    const { api, net } = createTestRig({ tokens: authSession('a') });
    net.reply(textReply(401, ''), jsonReply(200, authSession('b')), textReply(204, null));
    await api.logout();
    expect(net.requests.map((r) => r.url.slice(TEST_ORIGIN.length))).toEqual([
      '/v1/session/logout',
      '/v1/session/refresh',
      '/v1/session/logout',
    ]);
    expect(net.requests[2]?.headers.get('Authorization')).toBe('Bearer access-b');
    expect(api.heldRefreshToken).toBeNull();
  });

  it("fails only with the host's failure, after forgetting the tokens", async () => {
    const { api, net, bridge } = createTestRig({ tokens: authSession('a') });
    bridge.failures.set('clear_saved_session', 'The process cannot access the file.');
    net.reply(textReply(204, null));
    await expect(api.logout()).rejects.toBe('The process cannot access the file.');
    expect(api.heldRefreshToken).toBeNull();
  });
});
