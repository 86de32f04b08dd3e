// The Qt transport over a stand-in QWebChannel: calls through the bridge object's methods with
// an answer callback, events through its signal; and window.tamsellHost on top. (window.open is
// taken away by a script the shell injects into every frame, tested by the shell suite.)
import { describe, expect, it, vi } from 'vitest';
import { hostScript, runPageScript, type HostTransport, type PageWindow, type TamsellHost } from '../common/page-script';

const transportScript = new URL('./qt-transport.js', import.meta.url);

type Callback = (answer: string) => void;

function channelStandIn() {
  const signal: { handler?: (batch: string) => void } = {};
  const calls: { method: string; name: string; argsJson: string; answer: Callback }[] = [];
  const bridge = {
    invoke: (name: string, argsJson: string, answer: Callback) =>
      calls.push({ method: 'invoke', name, argsJson, answer }),
    invokeUpdate: (name: string, argsJson: string, answer: Callback) =>
      calls.push({ method: 'invokeUpdate', name, argsJson, answer }),
    hostEvents: { connect: (handler: (batch: string) => void) => (signal.handler = handler) },
  };
  let connect: (() => void) | undefined;
  const QWebChannel = vi.fn(function (_transport: unknown, ready: (channel: unknown) => void) {
    connect = () => ready({ objects: { tamsellBridge: bridge } });
  });
  return { QWebChannel, calls, connect: () => connect?.(), emit: (batch: string) => signal.handler?.(batch) };
}

function load(withChannel = true) {
  const standIn = channelStandIn();
  const window: PageWindow = {};
  const globals = withChannel ? { qt: { webChannelTransport: {} }, QWebChannel: standIn.QWebChannel } : {};
  runPageScript(transportScript, window, { qt: undefined, QWebChannel: undefined, ...globals });
  return { window, standIn, transport: window.__tamsellHostTransport as HostTransport };
}

describe('Qt transport', () => {
  it('is not ready without Qt’s channel', async () => {
    await expect(load(false).transport.ready).rejects.toBe('the desktop host bridge is not available');
  });

  it('is ready once the channel has connected', async () => {
    const { transport, standIn } = load();
    let ready = false;
    void transport.ready.then(() => (ready = true));
    await Promise.resolve();
    expect(ready).toBe(false);
    standIn.connect();
    await transport.ready;
  });

  it('calls invoke and invokeUpdate and settles each with its own parsed answer', async () => {
    const { transport, standIn } = load();
    standIn.connect();
    await transport.ready;
    const start = transport.call('start_wasapi_capture', '{}');
    const check = transport.update!('check', '{"timeout_ms":8000}');
    expect(standIn.calls.map(({ method, name, argsJson }) => [method, name, argsJson])).toEqual([
      ['invoke', 'start_wasapi_capture', '{}'],
      ['invokeUpdate', 'check', '{"timeout_ms":8000}'],
    ]);
    standIn.calls[1]!.answer('{"ok":true,"value":null}');
    standIn.calls[0]!.answer('{"ok":false,"value":"Модуль WASAPI не запустился: timeout"}');
    await expect(check).resolves.toEqual({ ok: true, value: null });
    await expect(start).resolves.toEqual({ ok: false, value: 'Модуль WASAPI не запустился: timeout' });
  });

  it('hands each event batch over parsed', () => {
    const { transport, standIn } = load();
    const batches: unknown[] = [];
    transport.onEvents((batch) => batches.push(batch));
    standIn.connect();
    standIn.emit('[["exit-requested",null],["system-audio-frame",[1,2,3,4]]]');
    expect(batches).toEqual([
      [
        ['exit-requested', null],
        ['system-audio-frame', [1, 2, 3, 4]],
      ],
    ]);
  });

  it('carries window.tamsellHost end to end, with the update service', async () => {
    const { window, standIn } = load();
    runPageScript(hostScript, window);
    const host = window.tamsellHost as TamsellHost;
    const exits = vi.fn();
    const listening = host.listen('exit-requested', exits);
    const saved = host.invoke('save_session', { token: 'r2' });
    standIn.connect();
    await listening;
    await vi.waitFor(() => expect(standIn.calls).toHaveLength(1));
    expect(standIn.calls[0]).toMatchObject({ method: 'invoke', name: 'save_session', argsJson: '{"token":"r2"}' });
    standIn.calls[0]!.answer('{"ok":false,"value":"the vault is locked"}');
    await expect(saved).rejects.toBe('the vault is locked');
    standIn.emit('[["exit-requested",null]]');
    expect(exits).toHaveBeenCalledWith({ event: 'exit-requested', payload: null });
    const released = host.update!('release', { handle: 3 });
    await vi.waitFor(() => expect(standIn.calls).toHaveLength(2));
    standIn.calls[1]!.answer('{"ok":true,"value":null}');
    await expect(released).resolves.toBeNull();
  });
});
