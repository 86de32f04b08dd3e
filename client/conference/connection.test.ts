import { describe, expect, it, vi } from 'vitest';
import { ServerConnection } from './connection';
import type { ChatMessage } from './chat';
import { newLocalId, newRandomId } from './ids';
import { FakeSocket, fakeMedia, logged, rig } from '../testing/conference/test-fakes';

describe('identifiers', () => {
  it('makes 32 lower-case hex digits from 16 bytes of the random source', () => {
    const random = vi.fn((bytes: Uint8Array) => bytes.set([0, 1, 0xab, 0xff, 16]));
    expect(newRandomId(random)).toBe('0001abff10' + '0'.repeat(22));
    expect(random.mock.calls[0]![0]).toHaveLength(16);
  });

  it('draws from the secure random source by default', () => {
    const spy = vi.spyOn(globalThis.crypto, 'getRandomValues');
    const id = new ServerConnection().id;
    expect(spy).toHaveBeenCalled();
    expect(id).toMatch(/^[0-9a-f]{32}$/);
    spy.mockRestore();
  });

  it('counts local ids up by one across the whole client', () => {
    const first = Number(newLocalId());
    expect(newLocalId()).toBe(String(first + 1));
    const { sc } = rig();
    expect(sc.newUpStream().localId).toBe(String(first + 2));
  });

  it('shares the counter with a second copy of the client on the same page', async () => {
    const first = Number(newLocalId());
    vi.resetModules();
    const copy = await import('./ids');
    expect(copy.newLocalId).not.toBe(newLocalId);
    expect(copy.newLocalId()).toBe(String(first + 1));
    expect(newLocalId()).toBe(String(first + 2));
  });
});

describe('connecting', () => {
  it('sends the handshake once the socket opens and reports the server handshake', () => {
    const { sc, socket } = rig({ connected: false });
    const onconnected = vi.fn();
    sc.onconnected = onconnected;
    expect(socket.url).toBe('wss://conference.test/ws');
    socket.open();
    expect(socket.sent).toEqual([{ type: 'handshake', version: ['2'], id: sc.id }]);
    socket.receive({ type: 'handshake', version: ['2'] });
    expect(sc.version).toBe('2');
    expect(onconnected).toHaveBeenCalledOnce();
  });

  it('refuses to connect an object that holds a socket', () => {
    const { sc } = rig();
    expect(() => sc.connect('wss://other.test/ws')).toThrow('Attempting to connect stale connection');
    expect(FakeSocket.instances).toHaveLength(1);
  });

  it('refuses to send without an open socket', () => {
    const { sc, socket } = rig({ connected: false });
    expect(() => sc.send({ type: 'ping' })).toThrow('Connection is not open');
    sc.close();
    expect(() => sc.send({ type: 'ping' })).toThrow('Connection is not open');
    expect(socket.sent).toEqual([]);
  });

  it('reports a socket error and leaves the closing to the socket', () => {
    const { sc, socket } = rig();
    const onerror = vi.fn();
    sc.onerror = onerror;
    socket.onerror?.(new Event('error'));
    expect(String(onerror.mock.calls[0]![0])).toContain('Socket error: error');
    expect(socket.closeCalls).toEqual([]);
  });

  it('fails the connection when the handshake cannot be sent', () => {
    const { sc, socket } = rig({ connected: false });
    const onerror = vi.fn();
    sc.onerror = onerror;
    socket.onopen?.(new Event('open')); // readyState still CONNECTING
    expect(String(onerror.mock.calls[0]![0])).toContain('Connection is not open');
    expect(socket.closeCalls).toEqual([[1000, 'Close requested by client']]);
    expect(sc.socket).toBeNull();
  });
});

describe('received messages', () => {
  it.each([
    {
      name: 'handshake with version 2',
      before: false,
      text: { type: 'handshake', version: ['1', '2'] },
      error: null,
      version: '2',
    },
    {
      name: 'handshake with version 1 only',
      before: false,
      text: { type: 'handshake', version: ['1'] },
      error: 'Unknown protocol version 1',
      version: null,
    },
    {
      name: 'handshake without a list',
      before: false,
      text: { type: 'handshake', version: '2' },
      error: 'Unknown protocol version 2',
      version: null,
    },
    { name: 'text that is not JSON', before: false, text: '{"type":', error: 'JSON', version: null },
    {
      name: 'a message before the handshake',
      before: false,
      text: { type: 'ping' },
      error: "Server didn't send handshake",
      version: null,
    },
    {
      name: 'JSON that is not an object',
      before: false,
      text: '42',
      error: "Server didn't send handshake",
      version: null,
    },
    { name: 'text that is not JSON, after the handshake', before: true, text: 'pong', error: 'JSON', version: '2' },
  ])('$name', ({ before, text, error, version }) => {
    const { sc, socket } = rig({ connected: before });
    socket.open();
    const onerror = vi.fn();
    const onconnected = vi.fn();
    sc.onerror = onerror;
    sc.onconnected = onconnected;
    socket.receive(text);
    expect(sc.version).toBe(version);
    if (error === null) {
      expect(onerror).not.toHaveBeenCalled();
      expect(onconnected).toHaveBeenCalledOnce();
      expect(socket.closeCalls).toEqual([]);
    } else {
      expect(String(onerror.mock.calls[0]![0])).toContain(error);
      expect(onconnected).not.toHaveBeenCalled();
      expect(socket.closeCalls).toEqual([[1000, 'Close requested by client']]);
      expect(socket.types()).not.toContain('pong');
    }
  });

  it('answers a ping with pong before anything else', () => {
    const { sc, socket } = rig();
    const onuser = vi.fn(() => expect(socket.types().at(-1)).toBe('pong'));
    sc.onuser = onuser;
    socket.receive({ type: 'ping' });
    expect(socket.sent.at(-1)).toEqual({ type: 'pong' });
    socket.receive({ type: 'user', kind: 'add', id: 'u1', username: 'ann' });
    expect(onuser).toHaveBeenCalled();
  });

  it('logs an unknown type and goes on', () => {
    const { sc, socket, logs } = rig();
    const onerror = vi.fn();
    sc.onerror = onerror;
    socket.receive({ type: 'groupaction', kind: 'lock' });
    expect(logged(logs, 'Unexpected server message')).toBe(true);
    expect(logged(logs, 'groupaction')).toBe(true);
    expect(onerror).not.toHaveBeenCalled();
    expect(socket.closeCalls).toEqual([]);
  });

  it('keeps the connection and the message time when a handler fails', () => {
    const { sc, socket, clock, logs } = rig();
    clock.advance(5000);
    socket.receive({ type: 'answer', id: 'nobody', sdp: 'x' });
    expect(sc.lastServerMessage).toBe(clock.now());
    expect(socket.closeCalls).toEqual([]);
    return Promise.resolve().then(() => expect(logged(logs, 'unknown up stream')).toBe(true));
  });

  it('routes chat to onchat and other user messages to onusermessage', () => {
    const { sc, socket } = rig();
    const onchat = vi.fn();
    const onusermessage = vi.fn();
    sc.onchat = onchat;
    sc.onusermessage = onusermessage;
    socket.receive({ type: 'chat', source: 'a', username: 'Анна', value: 'hi' });
    socket.receive({ type: 'chathistory', value: 'old' });
    socket.receive({ type: 'usermessage', kind: 'error', value: 'no' });
    expect(onchat.mock.calls.map(([m]) => [(m as ChatMessage).text, (m as ChatMessage).history])).toEqual([
      ['hi', false],
      ['old', true],
    ]);
    expect(onusermessage).toHaveBeenCalledWith(expect.objectContaining({ kind: 'error' }));
  });
});

describe('keep-alive', () => {
  it('drops a server that sends nothing by the first tick', () => {
    const { sc, socket, clock } = rig({ connected: false });
    socket.open();
    const onerror = vi.fn();
    sc.onerror = onerror;
    clock.advance(9999);
    expect(onerror).not.toHaveBeenCalled();
    clock.advance(1);
    expect(String(onerror.mock.calls[0]![0])).toContain('Timeout');
    expect(socket.closeCalls).toEqual([[1000, 'Close requested by client']]);
  });

  it.each([
    { silence: 14_000, ping: false, timeout: false },
    { silence: 15_000, ping: true, timeout: false },
    { silence: 16_000, ping: true, timeout: false },
    { silence: 65_000, ping: true, timeout: false },
    { silence: 66_000, ping: false, timeout: true },
  ])('a tick that finds $silence ms of silence', ({ silence, ping, timeout }) => {
    // Ticks fall every 10 s after connect; the server's last message comes `silence`
    // before the tick under test.
    const { sc, socket, clock } = rig();
    const onerror = vi.fn();
    sc.onerror = onerror;
    const tick = (Math.ceil(silence / 10_000) + 1) * 10_000;
    clock.advance(tick - silence);
    socket.receive({ type: 'pong' });
    clock.advance(silence - 1);
    const before = socket.sent.length;
    expect(onerror).not.toHaveBeenCalled();
    clock.advance(1);
    expect(socket.sent.slice(before)).toEqual(ping ? [{ type: 'ping' }] : []);
    expect(onerror.mock.calls.map(([e]) => String(e))).toEqual(timeout ? ['ConferenceError: Timeout'] : []);
    expect(socket.closeCalls).toHaveLength(timeout ? 1 : 0);
  });

  it.each([
    { reply: { type: 'pong' }, at: 2499, answers: true },
    { reply: { type: 'user', kind: 'add', id: 'u1', username: 'Борис' }, at: 100, answers: true },
    { reply: { type: 'pong' }, at: 2500, answers: false },
    { reply: null, at: 0, answers: false },
  ])('answers(2500) with $reply.type coming after $at ms: $answers', async ({ reply, at, answers }) => {
    const { sc, socket, clock } = rig();
    const before = socket.sent.length;
    const asked = sc.answers(2500);
    expect(socket.sent.slice(before)).toEqual([{ type: 'ping' }]);
    clock.advance(at);
    if (reply) socket.receive(reply);
    clock.advance(5000);
    expect(await asked).toBe(answers);
    // Settled once: its timer is gone, only the keep-alive tick runs.
    expect(clock.running).toBe(1);
  });

  it('answers false at once when the socket is not open', async () => {
    const { sc, socket } = rig({ connected: false });
    expect(await sc.answers(2500)).toBe(false);
    expect(socket.sent).toEqual([]);
  });

  it('pings at the first tick 15 s after the last message and drops at 70 s', () => {
    const { sc, socket, clock } = rig();
    const onerror = vi.fn();
    sc.onerror = onerror;
    const pingTimes: number[] = [];
    const send = socket.send.bind(socket);
    socket.send = (text) => {
      if (text.includes('"ping"')) pingTimes.push(clock.now());
      send(text);
    };
    const start = clock.now();
    clock.advance(75_000);
    expect(pingTimes.map((t) => t - start)).toEqual([20_000, 30_000, 40_000, 50_000, 60_000]);
    expect(onerror).toHaveBeenCalledOnce();
    expect(String(onerror.mock.calls[0]![0])).toContain('Timeout');
    expect(socket.closeCalls).toHaveLength(1);
  });

  it('sends no ping before the handshake and only logs a failed ping', () => {
    const { sc, socket, clock, logs } = rig({ connected: false });
    socket.open();
    socket.receive({ type: 'handshake', version: ['2'] });
    socket.readyState = 2;
    const onerror = vi.fn();
    sc.onerror = onerror;
    clock.advance(20_000);
    expect(logged(logs, 'Could not send ping')).toBe(true);
    expect(onerror).not.toHaveBeenCalled();
  });

  it('stops the timer when the socket closes', () => {
    const { socket, clock } = rig();
    expect(clock.running).toBe(1);
    socket.closed();
    expect(clock.running).toBe(0);
  });
});

describe('closing', () => {
  it('closes streams, deletes users, leaves the group, then reports the close', async () => {
    const { sc, socket, pcs } = rig();
    socket.receive({ type: 'joined', kind: 'join', group: 'g', username: 'me', permissions: ['present'] });
    socket.receive({ type: 'user', kind: 'add', id: sc.id, username: 'me' });
    socket.receive({ type: 'user', kind: 'add', id: 'peer', username: 'ann' });
    const upStream = sc.newUpStream('camera');
    upStream.label = 'camera';
    upStream.setStream(fakeMedia('audio'));
    socket.receive({ type: 'offer', id: 'd1', label: 'camera', source: 'peer', username: 'ann', sdp: 'o' });
    await Promise.resolve();
    const downStream = sc.down.get('d1')!;
    const order: string[] = [];
    upStream.onclose = () => order.push('close up');
    downStream.onclose = () => order.push('close down');
    sc.onuser = (id, kind) => order.push(`user ${id === sc.id ? 'me' : id} ${kind}`);
    sc.onjoined = (kind, group, permissions, status, data, error, message) =>
      order.push(`joined ${kind} ${group} ${JSON.stringify([permissions, status, data, error, message])}`);
    sc.onclose = (code, reason) => order.push(`onclose ${code} ${reason}`);

    socket.closed(1001, 'going away');

    expect(order).toEqual([
      'user me change',
      'close up',
      'close down',
      'user me delete',
      'user peer delete',
      'joined leave g [[],{},{},"",""]',
      'onclose 1001 going away',
    ]);
    expect(pcs.every((pc) => pc.closed)).toBe(true);
    expect([sc.group, sc.username, sc.permissions, sc.pingHandler]).toEqual([null, null, [], null]);
    expect(sc.up.size + sc.down.size + sc.users.size).toBe(0);
    expect(() => sc.connect('wss://again.test/ws')).toThrow('Attempting to connect stale connection');
  });

  it('reports no leave when no group was joined', () => {
    const { sc, socket } = rig();
    const onjoined = vi.fn();
    const onclose = vi.fn();
    sc.onjoined = onjoined;
    sc.onclose = onclose;
    sc.close();
    expect(socket.closeCalls).toEqual([[1000, 'Close requested by client']]);
    expect(sc.socket).toBeNull();
    socket.closed(1000, 'Close requested by client');
    expect(onjoined).not.toHaveBeenCalled();
    expect(onclose).toHaveBeenCalledWith(1000, 'Close requested by client');
  });
});

describe('user actions and user messages', () => {
  const joined = { type: 'joined', kind: 'join', group: 'g', username: 'ann', permissions: ['present', 'message'] };

  it.each([
    {
      name: 'setdata on oneself',
      send: (sc: ServerConnection) => sc.userAction('setdata', sc.id, { camera: false, microphone: true }),
      sent: (id: string) => ({
        type: 'useraction',
        source: id,
        kind: 'setdata',
        dest: id,
        username: 'ann',
        value: { camera: false, microphone: true, seq: 1 },
      }),
    },
    {
      name: 'an action without a value or a destination',
      send: (sc: ServerConnection) => sc.userAction('kick', null),
      sent: (id: string) => ({ type: 'useraction', source: id, kind: 'kick', dest: '', username: 'ann' }),
    },
    {
      name: 'a user message to one user',
      send: (sc: ServerConnection) => sc.userMessage('mood', 'bob-id', { text: 'привет' }),
      sent: (id: string) => ({
        type: 'usermessage',
        source: id,
        kind: 'mood',
        dest: 'bob-id',
        username: 'ann',
        value: { text: 'привет' },
      }),
    },
    {
      name: 'a user message to the group',
      send: (sc: ServerConnection) => sc.userMessage('mood', null, 'x'),
      sent: (id: string) => ({ type: 'usermessage', source: id, kind: 'mood', dest: '', username: 'ann', value: 'x' }),
    },
  ])('sends $name as the documented message, naming its sender', ({ send, sent }) => {
    const { sc, socket } = rig();
    socket.receive(joined);
    send(sc);
    expect(socket.sent.at(-1)).toEqual(sent(sc.id));
  });

  it('names no username before the server assigned one', () => {
    const { sc, socket } = rig();
    sc.userAction('setdata', sc.id, { camera: true });
    sc.userMessage('mood', null);
    expect(socket.sent.slice(-2)).toEqual([
      { type: 'useraction', source: sc.id, kind: 'setdata', dest: sc.id, value: { camera: true, seq: 1 } },
      { type: 'usermessage', source: sc.id, kind: 'mood', dest: '' },
    ]);
  });

  it('numbers the own data it sets, one more each time, and nothing else', () => {
    const { sc, socket } = rig();
    socket.receive(joined);
    const own = { camera: true, microphone: true };
    sc.userAction('setdata', sc.id, own);
    sc.userAction('setdata', sc.id, { ...own, microphone: false });
    // A number the caller put in is the connection's to set.
    sc.userAction('setdata', sc.id, { ...own, seq: 40 });
    sc.userAction('setdata', 'peer', { camera: false });
    sc.userAction('setdata', sc.id, 'not a record');
    expect(socket.sent.slice(-5).map((m) => (m as { value?: unknown }).value)).toEqual([
      { camera: true, microphone: true, seq: 1 },
      { camera: true, microphone: false, seq: 2 },
      { camera: true, microphone: true, seq: 3 },
      { camera: false },
      'not a record',
    ]);
    // The caller's record is left as it was.
    expect(own).toEqual({ camera: true, microphone: true });
  });

  it('refuses both once the socket is gone', () => {
    const { sc, socket } = rig();
    socket.receive(joined);
    sc.close();
    expect(() => sc.userAction('setdata', sc.id, {})).toThrow('Connection is not open');
    expect(() => sc.userMessage('mood', null)).toThrow('Connection is not open');
  });
});
