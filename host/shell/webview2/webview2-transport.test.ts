// The WebView2 transport over a stand-in chrome.webview: envelopes as web messages, the host's
// JSON messages handed on; and window.tamsellHost on top of it, update service included.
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

  it('carries window.tamsellHost end to end: commands, updates and events', async () => {
    const { window, standIn } = load();
    runPageScript(hostScript, window);
    const host = window.tamsellHost as TamsellHost;
    const heard: unknown[] = [];
    await host.listen('system-audio-frame', ({ payload }) => heard.push(payload));
    const version = host.invoke('windows_version', { ignored: true });
    const check = host.update('check', { timeout_ms: 8000 });
    await Promise.resolve();
    await Promise.resolve();
    expect(standIn.posted).toEqual([
      { id: 1, kind: 'command', name: 'windows_version', args: { ignored: true } },
      { id: 2, kind: 'update', name: 'check', args: { timeout_ms: 8000 } },
    ]);
    standIn.deliver({ events: [['system-audio-frame', [0, 1, 2, 3]]] });
    standIn.deliver({ id: 2, ok: false, value: 'no network' });
    standIn.deliver({ id: 1, ok: true, value: { major: 10, build: 19045 } });
    await expect(version).resolves.toEqual({ major: 10, build: 19045 });
    await expect(check).rejects.toBe('no network');
    expect(heard).toEqual([[0, 1, 2, 3]]);
  });
});
