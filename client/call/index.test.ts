import { describe, expect, it, vi } from 'vitest';
import { FakeHostBridge } from '../testing/host/fakeHostBridge';
import { HostClient } from '../host/host';
import { CallSession, createCallEngineDeps } from './index';

describe('createCallEngineDeps', () => {
  it('makes call sessions on the given service and host', async () => {
    const api = {
      callCredentials: vi.fn(async () => Promise.reject(new Error('Нет доступа'))),
      turnCredentials: vi.fn(),
      checkHealth: vi.fn(),
      reportPresence: vi.fn(async () => ({})),
      endPresence: vi.fn(async () => undefined),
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
});
