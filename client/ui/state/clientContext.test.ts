import { afterEach, describe, expect, it } from 'vitest';
import { FakeHostBridge } from '../../testing/host/fakeHostBridge';
import { FakeFetch } from '../../testing/service/fakeFetch';
import { TEST_ORIGIN } from '../../testing/service/testRig';
import { createClientContext } from './clientContext';

describe('createClientContext', () => {
  afterEach(() => {
    delete (globalThis as { tamsellHost?: unknown }).tamsellHost;
  });

  it("the service client clears the saved sign-in through the page's own host", async () => {
    const bridge = new FakeHostBridge('saved');
    (globalThis as { tamsellHost?: unknown }).tamsellHost = bridge;
    const net = new FakeFetch().reply(new Response(null, { status: 401 }));
    const context = createClientContext({ origin: TEST_ORIGIN, fetch: net.fetch });
    expect(context.host.available).toBe(true);
    expect(context.api.host).toBe(context.host);
    context.api.setTokens({ accessToken: 'a', refreshToken: 'r', user: { name: 'x', owner: false } });
    await context.api.refreshSession().catch(() => undefined);
    expect(bridge.saved).toBeNull();
    expect(context.state.restoring).toBe(true);
  });
});
