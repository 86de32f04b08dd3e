// The health probe with the real fetch: against the stack, and against a server of this test
// that takes the connection and never answers (the probe must give up on its own timer).

import { createServer, type Server, type Socket } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { HostClient } from '../../../client/host/host';
import { ApiClient } from '../../../client/service/apiClient';
import { failureOf } from '../../../client/testing/service/testRig';
import { stackClient } from './stack';

describe('checkHealth', () => {
  let silent: Server;
  const sockets = new Set<Socket>();
  let silentOrigin: string;

  beforeAll(async () => {
    silent = createServer((socket) => sockets.add(socket));
    await new Promise<void>((resolve) => silent.listen(0, '127.0.0.1', resolve));
    const address = silent.address();
    if (address === null || typeof address === 'string') throw new Error('no port');
    silentOrigin = `http://127.0.0.1:${address.port}`;
  });

  afterAll(async () => {
    for (const socket of sockets) socket.destroy();
    await new Promise((resolve) => silent.close(resolve));
  });

  it("the stack's service answers", async () => {
    await expect(stackClient().api.checkHealth()).resolves.toBeUndefined();
  });

  // Without a working abort the probe would wait for ever; the test's own limit catches that.
  it("a service that never answers fails by the probe's own timer", { timeout: 5000 }, async () => {
    const api = new ApiClient({ origin: silentOrigin, host: new HostClient(null) });
    expect(await failureOf(api.checkHealth(300))).toMatchObject({ name: 'ServiceError', kind: 'unhealthy' });
    expect(sockets.size).toBe(1);
  });
});
