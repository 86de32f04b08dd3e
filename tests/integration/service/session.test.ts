// Sign-in, restore, refresh and sign-out against the real service of the local stack.
//
// The service limits code attempts per address (activations and redemptions alike) and every
// suite of a run shares that budget, so each describe below follows one user through several
// steps, in order, instead of signing in a new user per test.

import { beforeAll, describe, expect, it } from 'vitest';
import { FakeHostBridge } from '../../../client/testing/host/fakeHostBridge';
import { activateInvitation, restoreSession } from '../../../client/service/session';
import { failureOf } from '../../../client/testing/service/testRig';
import { type SignedIn, mintOwnerCode, signIn, stackClient, uniqueName } from './stack';

const REFRESH = '/v1/session/refresh';

describe('sign-in, then the next start', () => {
  let code: string;
  let first: SignedIn;

  it('signs in with a real owner code typed with spaces, and saves the refresh token', async () => {
    code = mintOwnerCode();
    const client = stackClient();
    const name = uniqueName('Аня');
    const { session, saved } = await activateInvitation(client.api, `  ${code}\t`, `  ${name} `);
    expect(saved).toBe(true);
    expect(session.user).toMatchObject({ name, owner: true });
    expect(typeof session.accessToken).toBe('string');
    expect(typeof session.refreshToken).toBe('string');
    expect(client.bridge.saved).toBe(session.refreshToken);
    expect(client.api.heldAccessToken).toBe(session.accessToken);
    await expect(client.api.rooms()).resolves.toMatchObject({ rooms: [] });
    first = { ...client, session };
  });

  it("a code used once is refused with the service's own text, and never refreshed", async () => {
    const failure = await failureOf(activateInvitation(first.api, code, 'Третий'));
    expect(failure.message).not.toMatch(/^Ошибка сервера/);
    expect(failure.message.length).toBeGreaterThan(0);
    expect(first.net.count(REFRESH)).toBe(0);
    expect(first.bridge.saved).toBe(first.session.refreshToken);
  });

  it('the next start restores the saved sign-in and rotates the refresh token', async () => {
    const vault = new FakeHostBridge(first.bridge.saved);
    const next = stackClient(vault);
    const restore = await restoreSession(next.api);
    if (restore.kind !== 'restored') throw new Error(`not restored: ${restore.kind}`);
    expect(restore.saved).toBe(true);
    const restored = restore.session;
    expect(restored.user).toEqual(first.session.user);
    expect(restored.refreshToken).not.toBe(first.session.refreshToken);
    expect(vault.saved).toBe(restored.refreshToken);
    expect(next.net.count(REFRESH)).toBe(1);
    await expect(next.api.rooms()).resolves.toHaveProperty('rooms');

    // Rotation again: every refresh hands out a new pair that works.
    const renewed = await next.api.refreshSession();
    expect(renewed.refreshToken).not.toBe(restored.refreshToken);
    expect(renewed.accessToken).not.toBe(restored.accessToken);
    next.api.setTokens(renewed);
    await expect(next.api.rooms()).resolves.toHaveProperty('rooms');
  });
});

describe('refresh', () => {
  it('a start with a token the service does not know shows no session and empties the vault', async () => {
    const vault = new FakeHostBridge('not-a-real-refresh-token');
    const { api } = stackClient(vault);
    await expect(restoreSession(api)).resolves.toEqual({ kind: 'refused' });
    expect(vault.saved).toBeNull();
    expect(api.heldRefreshToken).toBeNull();
  });

  it('a refused refresh clears the tokens and the vault; later requests fail without refreshing', async () => {
    const { api, net, bridge } = stackClient(new FakeHostBridge('saved-refresh-token'));
    api.setTokens({ accessToken: 'garbage', refreshToken: 'garbage-refresh', user: { name: 'x', owner: false } });
    expect(await failureOf(api.rooms())).toMatchObject({ name: 'ServiceError', kind: 'refused' });
    expect(bridge.saved).toBeNull();
    expect(api.heldRefreshToken).toBeNull();
    // Without tokens the service refuses the request itself; nothing is refreshed again.
    expect(await failureOf(api.rooms())).toMatchObject({ kind: 'refused', status: 401 });
    expect(net.count(REFRESH)).toBe(1);
    expect(net.count('/v1/rooms')).toBe(2);
  });

  describe('inside apiRequest', () => {
    let user: SignedIn;
    beforeAll(async () => {
      user = await signIn(mintOwnerCode(), uniqueName('Оля'));
    });

    it('401 with a refresh token held: one refresh, then the repeat succeeds', async () => {
      const { api, net, session } = user;
      api.setTokens({ ...session, accessToken: 'garbage-access-token' });
      const answer = await api.rooms();
      expect(answer).toHaveProperty('rooms');
      expect(net.count(REFRESH)).toBe(1);
      expect(net.count('/v1/rooms')).toBe(2);
      expect(api.heldAccessToken).not.toBe('garbage-access-token');
      expect(api.heldRefreshToken).not.toBe(session.refreshToken);
    });

    it('two parallel 401s share one refresh and both repeats succeed', async () => {
      const { api, net, session } = user;
      const before = net.count(REFRESH);
      api.setTokens({ ...session, accessToken: 'garbage-access-token', refreshToken: api.heldRefreshToken ?? '' });
      const [rooms, turn] = await Promise.all([api.rooms(), api.turnCredentials()]);
      expect(rooms).toHaveProperty('rooms');
      expect(turn).toHaveProperty('iceServers');
      expect(net.count(REFRESH) - before).toBe(1);
      // The rotated token keeps working afterwards.
      api.setTokens({ ...session, accessToken: 'garbage-again', refreshToken: api.heldRefreshToken ?? '' });
      await expect(api.rooms()).resolves.toHaveProperty('rooms');
      expect(net.count(REFRESH) - before).toBe(2);
    });

    it('logout with an expired access token still ends the session', async () => {
      const { api, bridge } = user;
      const refreshToken = api.heldRefreshToken;
      api.setTokens({ ...user.session, accessToken: 'garbage', refreshToken: refreshToken ?? '' });
      await api.logout();
      expect(bridge.saved).toBeNull();

      const probe = stackClient();
      probe.api.setTokens({ ...user.session, refreshToken: refreshToken ?? '' });
      expect(await failureOf(probe.api.refreshSession())).toMatchObject({ name: 'ServiceError', kind: 'refused' });
    });
  });
});

describe('logout', () => {
  it('ends the session on the service and empties the vault', async () => {
    const { api, bridge, session } = await signIn(mintOwnerCode(), uniqueName('Лена'));
    await api.logout();
    expect(bridge.saved).toBeNull();
    expect(api.heldRefreshToken).toBeNull();

    const probe = stackClient();
    probe.api.setTokens(session);
    expect(await failureOf(probe.api.rooms())).toMatchObject({ name: 'ServiceError', kind: 'refused' });
  });
});
