// The Qt transport over a stand-in QWebChannel: envelopes posted as text through the bridge
// object, answers and batches back through its message signal; and window.tamsellHost on top.
// (window.open is taken away by a script the shell injects into every frame, tested by the
// shell suite.)
import { describe, expect, it, vi } from 'vitest';
import {
  hostScript,
  runPageScript,
  type HostTransport,
  type PageWindow,
  type TamsellHost,
} from '../common/page-script';

const transportScript = new URL('./qt-transport.js', import.meta.url);

function channelStandIn() {
  const signal: { handler?: (text: string) => void } = {};
  const posted: string[] = [];
  const bridge = {
    post: (text: string) => posted.push(text),
    message: { connect: (handler: (text: string) => void) => (signal.handler = handler) },
  };
  let connect: (() => void) | undefined;
  const QWebChannel = vi.fn(function (_transport: unknown, ready: (channel: unknown) => void) {
    connect = () => ready({ objects: { tamsellBridge: bridge } });
  });
  return { QWebChannel, posted, connect: () => connect?.(), emit: (text: string) => signal.handler?.(text) };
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

  it('posts the text as it is and hands each message on parsed, dropping what is not JSON', async () => {
    const { transport, standIn } = load();
    const messages: unknown[] = [];
    transport.onMessage((message) => messages.push(message));
    standIn.connect();
    await transport.ready;
    transport.post('{"id":1,"kind":"update","name":"check","args":{}}');
    expect(standIn.posted).toEqual(['{"id":1,"kind":"update","name":"check","args":{}}']);
    standIn.emit('{"events":[["exit-requested",null]]}');
    standIn.emit('not json');
    standIn.emit('{"id":1,"ok":true,"value":null}');
    expect(messages).toEqual([{ events: [['exit-requested', null]] }, { id: 1, ok: true, value: null }]);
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
    await vi.waitFor(() => expect(standIn.posted).toHaveLength(1));
    expect(JSON.parse(standIn.posted[0]!)).toEqual({
      id: 1,
      kind: 'command',
      name: 'save_session',
      args: { token: 'r2' },
    });
    standIn.emit('{"id":1,"ok":false,"value":"the vault is locked"}');
    await expect(saved).rejects.toBe('the vault is locked');
    standIn.emit('{"events":[["exit-requested",null]]}');
    expect(exits).toHaveBeenCalledWith({ event: 'exit-requested', payload: null });
    const released = host.update('release', { handle: 3 });
    await vi.waitFor(() => expect(standIn.posted).toHaveLength(2));
    expect(JSON.parse(standIn.posted[1]!)).toMatchObject({ id: 2, kind: 'update', name: 'release' });
    standIn.emit('{"id":2,"ok":true,"value":null}');
    await expect(released).resolves.toBeNull();
  });
});
