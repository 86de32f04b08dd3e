// The WebView2 transport over a stand-in chrome.webview: calls as web messages with ids,
// answers matched by id, event batches; and window.tamsellHost on top of it.
import { describe, expect, it } from 'vitest';
import {
  hostScript,
  runPageScript,
  type HostTransport,
  type PageWindow,
  type TamsellHost,
} from '../common/page-script';

const transportScript = new URL('./webview2-transport.js', import.meta.url);

function webviewStandIn() {
  const posted: unknown[] = [];
  let listener: ((event: { data: unknown }) => void) | undefined;
  const webview = {
    postMessage: (text: string) => posted.push(JSON.parse(text)),
    addEventListener: (type: string, handler: (event: { data: unknown }) => void) => {
      if (type === 'message') listener = handler;
    },
  };
  return { webview, posted, deliver: (data: unknown) => listener?.({ data }) };
}

function load(withWebview = true) {
  const standIn = webviewStandIn();
  const window: PageWindow = withWebview ? { chrome: { webview: standIn.webview } } : {};
  runPageScript(transportScript, window);
  return { window, standIn, transport: window.__tamsellHostTransport as HostTransport };
}

describe('webview2 transport', () => {
  it('is not ready outside WebView2', async () => {
    await expect(load(false).transport.ready).rejects.toBe('the desktop host bridge is not available');
  });

  it('posts each call with its own id and settles it by the id of the answer', async () => {
    const { transport, standIn } = load();
    await transport.ready;
    const first = transport.call('start_wasapi_capture', '{}');
    const second = transport.call('save_session', '{"token":"r1"}');
    expect(standIn.posted).toEqual([
      { id: 1, command: 'start_wasapi_capture', args: {} },
      { id: 2, command: 'save_session', args: { token: 'r1' } },
    ]);
    standIn.deliver({ id: 2, ok: false, value: 'disk full' });
    standIn.deliver({ id: 1, ok: true, value: { sample_rate: 44100 } });
    await expect(second).resolves.toEqual({ ok: false, value: 'disk full' });
    await expect(first).resolves.toEqual({ ok: true, value: { sample_rate: 44100 } });
  });

  it('ignores what is not an answer it waits for, and takes only ok === true as success', async () => {
    const { transport, standIn } = load();
    const call = transport.call('windows_version', '{}');
    for (const data of [null, 'text', 7, { id: 99, ok: true, value: 'stray' }, { ok: true }]) standIn.deliver(data);
    standIn.deliver({ id: 1, ok: 'true', value: 'odd' });
    await expect(call).resolves.toEqual({ ok: false, value: 'odd' });
    standIn.deliver({ id: 1, ok: true, value: 'again' }); // already settled: nothing happens
  });

  it('hands event batches to the handler', () => {
    const { transport, standIn } = load();
    const batches: unknown[] = [];
    transport.onEvents((batch) => batches.push(batch));
    standIn.deliver({ events: [['exit-requested', null]] });
    standIn.deliver({ events: 'not a list' });
    expect(batches).toEqual([[['exit-requested', null]]]);
  });

  it('carries window.tamsellHost end to end, without an update service', async () => {
    const { window, standIn } = load();
    runPageScript(hostScript, window);
    const host = window.tamsellHost as TamsellHost;
    expect(host.update).toBeUndefined();
    const heard: unknown[] = [];
    await host.listen('system-audio-frame', ({ payload }) => heard.push(payload));
    const version = host.invoke('windows_version', { ignored: true });
    await Promise.resolve();
    await Promise.resolve();
    expect(standIn.posted).toEqual([{ id: 1, command: 'windows_version', args: { ignored: true } }]);
    standIn.deliver({ events: [['system-audio-frame', [0, 1, 2, 3]]] });
    standIn.deliver({ id: 1, ok: true, value: { major: 10, build: 19045 } });
    await expect(version).resolves.toEqual({ major: 10, build: 19045 });
    expect(heard).toEqual([[0, 1, 2, 3]]);
  });
});
