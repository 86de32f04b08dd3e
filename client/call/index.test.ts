import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHostBridge } from '../testing/host/fakeHostBridge';
import { FakeConnection } from '../testing/call/fake-conference';
import { credentials } from '../testing/call/session-fixture';
import { HostClient } from '../host/host';
import { CallSession, createCallEngineDeps } from './index';

afterEach(() => vi.unstubAllGlobals());

describe('createCallEngineDeps', () => {
  it('makes call sessions on the given service and host', async () => {
    const api = {
      callCredentials: vi.fn(async () => Promise.reject(new Error('Нет доступа'))),
      turnCredentials: vi.fn(),
      checkHealth: vi.fn(),
    };
    const deps = createCallEngineDeps({
      api,
      host: new HostClient(new FakeHostBridge()),
      turnHost: 'turn.tamsell.test',
      network: null,
      storage: null,
    });
    const session = deps.createSession({ onStatus: () => undefined, onParticipants: () => undefined });
    expect(session).toBeInstanceOf(CallSession);
    await expect(session.connect('r')).rejects.toThrow('Нет доступа');
    expect(api.callCredentials).toHaveBeenCalledWith('r');
  });

  // The session of the running app asks the authorisation server itself, before the
  // handshake, with the conference client's own request; the join presents its answer.
  it.each([
    {
      name: 'a token',
      answer: () => new Response('jwt', { status: 200, headers: { 'Content-Type': 'application/jwt' } }),
      presented: { type: 'token', token: 'jwt' },
    },
    {
      name: 'a nod (204)',
      answer: () => new Response(null, { status: 204 }),
      presented: { type: 'password', password: 'join-code' },
    },
  ])('joins with what the authorisation server answered: $name', async ({ answer, presented }) => {
    const fetch = vi.fn(async () => answer());
    vi.stubGlobal('fetch', fetch);
    const connection = new FakeConnection();
    const deps = createCallEngineDeps({
      api: { callCredentials: async () => credentials(), checkHealth: async () => undefined },
      host: new HostClient(new FakeHostBridge()),
      turnHost: 'turn.tamsell.test',
      network: null,
      storage: null,
      createConnection: () => connection as never,
    });
    const session = deps.createSession({ onStatus: () => undefined, onParticipants: () => undefined });
    await session.connect('room-1');
    expect(fetch).toHaveBeenCalledWith(
      'https://tamsell.test/v1/galene/auth',
      expect.objectContaining({ method: 'POST' }),
    );
    connection.handshake();
    await vi.waitFor(() => expect(connection.joins).toHaveLength(1));
    expect(connection.joins[0]?.credentials).toEqual(presented);
    await session.leave();
  });
});
