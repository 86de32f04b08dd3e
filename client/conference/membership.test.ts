import { describe, expect, it, vi } from 'vitest';
import type { Credentials } from './credentials';
import { logged, rig } from '../testing/conference/test-fakes';

const authServer: Credentials = {
  type: 'authServer',
  authServer: 'https://service.test/v1/galene-auth',
  location: 'https://service.test/group/tamsell/room/',
  password: 'JOIN-CODE',
};

describe('join', () => {
  it.each<{
    name: string;
    credentials: Credentials;
    username?: string | null;
    data?: Record<string, unknown>;
    sent: Record<string, unknown>;
  }>([
    {
      name: 'a plain text as password',
      credentials: 'secret',
      username: 'ann',
      sent: { type: 'join', kind: 'join', group: 'g', username: 'ann', password: 'secret' },
    },
    {
      name: 'a password record, without username',
      credentials: { type: 'password', password: 'pw' },
      sent: { type: 'join', kind: 'join', group: 'g', password: 'pw' },
    },
    {
      name: 'a token record, with data',
      credentials: { type: 'token', token: 'jwt' },
      username: null,
      data: { a: 1 },
      sent: { type: 'join', kind: 'join', group: 'g', token: 'jwt', data: { a: 1 } },
    },
  ])('sends $name', async ({ credentials, username, data, sent }) => {
    const { sc, socket } = rig();
    await sc.join('g', username, credentials, data);
    expect(socket.sent.at(-1)).toEqual(sent);
    // Field order on the wire is part of the message.
    expect(Object.keys(socket.sent.at(-1)!)).toEqual(Object.keys(sent));
  });

  it('fails on an unknown credentials type and sends nothing', async () => {
    const { sc, socket } = rig();
    const before = socket.sent.length;
    await expect(sc.join('g', 'ann', { type: 'magic' } as unknown as Credentials)).rejects.toThrow(
      'Unknown credentials type magic',
    );
    expect(socket.sent.length).toBe(before);
  });

  it('fails when the socket closed while the authorisation server answered', async () => {
    const { sc, socket } = rig();
    const joining = sc.join('g', 'ann', authServer);
    socket.readyState = 3;
    await expect(joining).rejects.toThrow('Connection is not open');
  });

  it('leaves and requests with the documented messages', () => {
    const { sc, socket } = rig();
    sc.leave('g');
    sc.request({ '': ['audio', 'video', 'video-low'] });
    expect(socket.sent.slice(-2)).toEqual([
      { type: 'join', kind: 'leave', group: 'g' },
      { type: 'request', request: { '': ['audio', 'video', 'video-low'] } },
    ]);
  });
});

describe('authorisation server', () => {
  const jwt = (type: string, body: string) => new Response(body, { status: 200, headers: { 'Content-Type': type } });

  const answers: { name: string; answer: () => Response | Error; joins?: Record<string, unknown>; fails?: string }[] = [
    { name: '204', answer: () => new Response(null, { status: 204 }), joins: { password: 'JOIN-CODE' } },
    {
      name: 'application/jwt with a charset',
      answer: () => jwt('Application/JWT ; charset=utf-8', 'eyJ.token.sig'),
      joins: { token: 'eyJ.token.sig' },
    },
    {
      name: 'an empty token',
      answer: () => jwt('application/jwt', ''),
      fails: 'The authorisation server returned an empty token',
    },
    {
      name: 'text/plain',
      answer: () => jwt('text/plain; charset=utf-8', 'hello'),
      fails: 'The authorisation server returned text/plain',
    },
    {
      name: 'no content type',
      answer: () => new Response(new Uint8Array([1]), { status: 200 }),
      fails: "The authorisation server didn't return a content type",
    },
    {
      name: '403',
      answer: () => new Response('no', { status: 403, statusText: 'Forbidden' }),
      fails: 'The authorisation server said 403 Forbidden',
    },
    { name: 'a network failure', answer: () => new TypeError('fetch failed'), fails: 'fetch failed' },
  ];
  // Asked ahead with joinCredentials (while the socket opens), the answer makes the same
  // join, and a failure is the same failure.
  it.each(answers.flatMap((a) => [false, true].map((ahead) => ({ ...a, ahead }))))(
    'answering $name, asked ahead: $ahead',
    async ({ answer, joins, fails, ahead }) => {
      const { sc, socket, fetched, respond } = rig();
      respond(answer());
      const before = socket.sent.length;
      const joining = ahead
        ? sc.joinCredentials(authServer, 'ann').then((asked) => sc.join('tamsell/room', 'ann', asked))
        : sc.join('tamsell/room', 'ann', authServer);
      if (fails) {
        await expect(joining).rejects.toThrow(fails);
        expect(socket.sent.length).toBe(before);
      } else {
        await joining;
        expect(socket.sent.at(-1)).toEqual({
          type: 'join',
          kind: 'join',
          group: 'tamsell/room',
          username: 'ann',
          ...joins,
        });
      }
      expect(fetched).toHaveLength(1);
      expect(fetched[0]!.url).toBe(authServer.authServer);
      expect(fetched[0]!.init?.method).toBe('POST');
      expect(fetched[0]!.init?.headers).toEqual({ 'Content-Type': 'application/json' });
      expect(fetched[0]!.init?.body).toBe(
        '{"location":"https://service.test/group/tamsell/room/","username":"ann","password":"JOIN-CODE"}',
      );
    },
  );

  it('has the HTTP client default to the global fetch', async () => {
    const { ServerConnection } = await import('./connection');
    const spy = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(null, { status: 204 }));
    const sc = new ServerConnection({ WebSocket: class {} as never });
    await expect(sc.join('g', 'ann', authServer)).rejects.toThrow('Connection is not open');
    expect(spy).toHaveBeenCalledWith(authServer.authServer, expect.objectContaining({ method: 'POST' }));
    spy.mockRestore();
  });
});

describe('joined', () => {
  const joined = {
    type: 'joined',
    kind: 'join',
    group: 'g',
    username: 'ann',
    permissions: ['present'],
    status: { locked: false },
    rtcConfiguration: { iceServers: [{ urls: 'stun:x' }] },
  };

  it('records the group and reports it', () => {
    const { sc, socket } = rig();
    const onjoined = vi.fn();
    sc.onjoined = onjoined;
    socket.receive(joined);
    expect([sc.group, sc.username, sc.permissions, sc.rtcConfiguration]).toEqual([
      'g',
      'ann',
      ['present'],
      joined.rtcConfiguration,
    ]);
    expect(onjoined).toHaveBeenCalledWith('join', 'g', ['present'], { locked: false }, {}, null, null);
    expect(sc.getRTCConfiguration()).toEqual(joined.rtcConfiguration);
    sc.onpeerconnection = () => ({ iceServers: [] });
    expect(sc.getRTCConfiguration()).toEqual({ iceServers: [] });
  });

  it('ignores a second join, and a change for another group', () => {
    const { sc, socket, logs } = rig();
    socket.receive(joined);
    const onjoined = vi.fn();
    sc.onjoined = onjoined;
    socket.receive({ ...joined, group: 'other', username: 'bob' });
    socket.receive({ ...joined, kind: 'change', group: 'other' });
    expect(onjoined).not.toHaveBeenCalled();
    expect([sc.group, sc.username]).toEqual(['g', 'ann']);
    expect(logged(logs, 'Joined multiple groups')).toBe(true);
    expect(logged(logs, 'join(change) for inconsistent group')).toBe(true);
  });

  it('applies a change with defaults for absent fields', () => {
    const { sc, socket } = rig();
    socket.receive(joined);
    socket.receive({ type: 'joined', kind: 'change', group: 'g', username: 'ann' });
    expect([sc.permissions, sc.rtcConfiguration]).toEqual([[], null]);
  });

  it.each(['fail', 'leave'])('clears users but keeps the group on %s', (kind) => {
    const { sc, socket } = rig();
    socket.receive(joined);
    socket.receive({ type: 'user', kind: 'add', id: 'a', username: 'ann' });
    const calls: unknown[][] = [];
    sc.onuser = (...args) => calls.push(['user', ...args]);
    sc.onjoined = (...args) => calls.push(['joined', ...args]);
    socket.receive({ type: 'joined', kind, group: 'g', error: 'not-authorised', value: 'Go away' });
    expect(calls).toEqual([
      ['user', 'a', 'delete'],
      ['joined', kind, 'g', [], {}, {}, 'not-authorised', 'Go away'],
    ]);
    expect([sc.group, sc.username, sc.permissions, sc.rtcConfiguration, sc.users.size]).toEqual([
      'g',
      null,
      [],
      null,
      0,
    ]);
  });
});

describe('redirect', () => {
  it('reports a redirect with its address and leaves the connection unjoined', () => {
    const { sc, socket } = rig();
    socket.receive({ type: 'user', kind: 'add', id: 'a', username: 'ann' });
    const calls: unknown[][] = [];
    sc.onuser = (...args) => calls.push(['user', ...args]);
    sc.onjoined = (...args) => calls.push(['joined', ...args]);
    const address = 'https://other.example/group/room/';
    socket.receive({ type: 'joined', kind: 'redirect', group: 'g', value: address, permissions: ['present'] });
    expect(calls).toEqual([
      ['user', 'a', 'delete'],
      ['joined', 'redirect', 'g', ['present'], {}, {}, null, address],
    ]);
    expect([sc.group, sc.username, sc.permissions, sc.users.size]).toEqual([null, null, [], 0]);
    // Following it is the owner's choice: the client itself sends nothing.
    expect(socket.sent.filter((m) => m.type !== 'handshake')).toEqual([]);
  });
});

describe('user messages', () => {
  it.each([
    { name: 'an error from the server', m: { kind: 'error', value: 'not authorised' } },
    { name: 'a warning from the server', m: { kind: 'warning', value: 'Сервер скоро перезапустится' } },
    { name: 'information from the server', m: { kind: 'info', value: 'Запись началась' } },
    { name: 'a kick by an operator', m: { kind: 'kicked', source: 'op1', username: 'Ольга', value: 'хватит' } },
    { name: 'a kick without a reason', m: { kind: 'kicked', source: 'op1', username: 'Ольга' } },
    { name: 'a kind of another client', m: { kind: 'mood', source: 'b', username: 'bob', value: { text: 'привет' } } },
  ])('passes $name on with its kind, source, username and value', ({ m }) => {
    const { sc, socket } = rig();
    const onusermessage = vi.fn();
    sc.onusermessage = onusermessage;
    socket.receive({ type: 'usermessage', ...m });
    expect(onusermessage).toHaveBeenCalledOnce();
    const got = onusermessage.mock.calls[0]![0] as Record<string, unknown>;
    expect({ kind: got.kind, source: got.source, username: got.username, value: got.value }).toEqual({
      kind: m.kind,
      source: 'source' in m ? m.source : undefined,
      username: 'username' in m ? m.username : undefined,
      value: 'value' in m ? m.value : undefined,
    });
  });

  it('keeps file transfers away from the slot', () => {
    const { sc, socket } = rig();
    const onusermessage = vi.fn();
    sc.onusermessage = onusermessage;
    socket.receive({ type: 'usermessage', kind: 'filetransfer', source: 'b', value: { type: 'offer' } });
    expect(onusermessage).not.toHaveBeenCalled();
  });
});

describe('user', () => {
  it('adds, changes and deletes users, announcing each', () => {
    const { sc, socket, logs } = rig();
    const onuser = vi.fn();
    sc.onuser = onuser;
    socket.receive({ type: 'user', kind: 'add', id: 'a', username: 'ann', permissions: ['present'], data: { x: 1 } });
    sc.users.get('a')!.streams.camera = { audio: true };
    socket.receive({ type: 'user', kind: 'change', id: 'a', username: 'anna' });
    expect(sc.users.get('a')).toEqual({
      username: 'anna',
      permissions: [],
      data: {},
      streams: { camera: { audio: true } },
    });
    socket.receive({ type: 'user', kind: 'add', id: 'a', username: 'anna' });
    expect(sc.users.get('a')!.streams).toEqual({});
    expect(logged(logs, 'Duplicate user')).toBe(true);
    socket.receive({ type: 'user', kind: 'change', id: 'b', username: 'bob' });
    expect(logged(logs, 'Unknown user')).toBe(true);
    socket.receive({ type: 'user', kind: 'delete', id: 'a' });
    socket.receive({ type: 'user', kind: 'delete', id: 'zed' });
    socket.receive({ type: 'user', kind: 'shout', id: 'b' });
    expect(logged(logs, 'Unknown user action')).toBe(true);
    expect(onuser.mock.calls).toEqual([
      ['a', 'add'],
      ['a', 'change'],
      ['a', 'add'],
      ['b', 'change'],
      ['a', 'delete'],
      ['zed', 'delete'],
    ]);
    expect([...sc.users.keys()]).toEqual(['b']);
  });

  // The server relays each member's data change on its own, so changes can cross on the way.
  it.each<{ name: string; messages: Record<string, unknown>[]; id: string; data: Record<string, unknown> }>([
    {
      name: 'a change overtaken by an earlier one keeps the later data',
      messages: [
        { kind: 'add', id: 'a', data: { camera: true, microphone: true, seq: 1 } },
        { kind: 'change', id: 'a', data: { camera: true, microphone: false, seq: 3 } },
        { kind: 'change', id: 'a', data: { camera: true, microphone: true, seq: 2 } },
      ],
      id: 'a',
      data: { camera: true, microphone: false, seq: 3 },
    },
    {
      name: 'changes in order each take effect',
      messages: [
        { kind: 'add', id: 'a', data: { microphone: true, seq: 1 } },
        { kind: 'change', id: 'a', data: { microphone: false, seq: 2 } },
        { kind: 'change', id: 'a', data: { microphone: true, seq: 3 } },
      ],
      id: 'a',
      data: { microphone: true, seq: 3 },
    },
    {
      // A change of permissions carries the data as it stands.
      name: 'the same number again takes effect',
      messages: [
        { kind: 'add', id: 'a', data: { microphone: false, seq: 4 } },
        { kind: 'change', id: 'a', data: { microphone: false, seq: 4, hand: true } },
      ],
      id: 'a',
      data: { microphone: false, seq: 4, hand: true },
    },
    {
      name: 'an older program, which numbers nothing, is taken as it comes',
      messages: [
        { kind: 'add', id: 'a', data: { microphone: true } },
        { kind: 'change', id: 'a', data: { microphone: false } },
        { kind: 'change', id: 'a', data: { microphone: true } },
      ],
      id: 'a',
      data: { microphone: true },
    },
    {
      name: 'a number that is no number orders nothing',
      messages: [
        { kind: 'add', id: 'a', data: { microphone: true, seq: 5 } },
        { kind: 'change', id: 'a', data: { microphone: false, seq: '4' } },
      ],
      id: 'a',
      data: { microphone: false, seq: '4' },
    },
    {
      name: 'a reconnection is a new id, counted afresh',
      messages: [
        { kind: 'add', id: 'a', data: { microphone: false, seq: 9 } },
        { kind: 'delete', id: 'a' },
        { kind: 'add', id: 'a2', data: { microphone: true, seq: 1 } },
        { kind: 'change', id: 'a2', data: { microphone: false, seq: 2 } },
      ],
      id: 'a2',
      data: { microphone: false, seq: 2 },
    },
  ])('user data: $name', ({ messages, id, data }) => {
    const { sc, socket } = rig();
    const onuser = vi.fn();
    sc.onuser = onuser;
    for (const m of messages) socket.receive({ type: 'user', username: 'ann', ...m });
    expect(sc.users.get(id)?.data).toEqual(data);
    expect(onuser).toHaveBeenCalledTimes(messages.length);
  });

  it('an overtaken change still brings the name and permissions it carries', () => {
    const { sc, socket } = rig();
    socket.receive({ type: 'user', kind: 'add', id: 'a', username: 'ann', data: { microphone: false, seq: 2 } });
    socket.receive({
      type: 'user',
      kind: 'change',
      id: 'a',
      username: 'anna',
      permissions: ['present', 'op'],
      data: { microphone: true, seq: 1 },
    });
    expect(sc.users.get('a')).toMatchObject({
      username: 'anna',
      permissions: ['present', 'op'],
      data: { microphone: false, seq: 2 },
    });
  });

  it('keeps ids that name Object members as ordinary users', () => {
    const { sc, socket } = rig();
    socket.receive({ type: 'user', kind: 'add', id: '__proto__', username: 'x' });
    socket.receive({ type: 'user', kind: 'add', id: 'constructor', username: 'y' });
    expect([...sc.users.keys()]).toEqual(['__proto__', 'constructor']);
  });
});

describe('file transfers', () => {
  const invite = (version: unknown) => ({
    type: 'usermessage',
    kind: 'filetransfer',
    source: 'peer',
    username: 'bob',
    value: { type: 'invite', version, id: 'ft1', name: 'a.txt', size: 3 },
  });

  it.each([
    { version: ['1'], message: 'this client does not implement file transfer' },
    { version: ['2', '3'], message: 'Unknown protocol version 2,3; perhaps you need to upgrade your client ?' },
  ])('refuses an invitation of version $version', ({ version, message }) => {
    const { sc, socket } = rig();
    socket.receive({ type: 'joined', kind: 'join', group: 'g', username: 'ann' });
    socket.receive(invite(version));
    const cancel = socket.sent.at(-1)!;
    expect(cancel).toEqual({
      type: 'usermessage',
      source: sc.id,
      dest: 'peer',
      username: 'ann',
      kind: 'filetransfer',
      value: { type: 'cancel', id: 'ft1', message },
    });
    expect(Object.keys(cancel)).toEqual(['type', 'source', 'dest', 'username', 'kind', 'value']);
    expect(sc.transferredFiles.size).toBe(0);
  });

  it('ignores every other file-transfer message', () => {
    const { socket, logs } = rig();
    const before = socket.sent.length;
    socket.receive({ type: 'usermessage', kind: 'filetransfer', source: 'peer', value: { type: 'offer', id: 'ft1' } });
    expect(socket.sent.length).toBe(before);
    expect(logged(logs, 'offer')).toBe(true);
  });
});
