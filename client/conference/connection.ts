import { resolveEnvironment, type ConferenceEnvironment, type LogSink } from './environment';
import { ConferenceError } from './errors';
import { joinSecret, type Credentials, type PasswordCredentials, type TokenCredentials } from './credentials';
import { newRandomId } from './ids';
import { chatMessage, parseChat, type ChatKind, type ChatMessage } from './chat';
import { deleteAllUsers, gotJoined, gotUser, gotUserMessage, text, type ServerMessage } from './membership';
import * as negotiation from './negotiation';
import type { ConnectionCore, UserKind, UserRecord } from './core';
import type { Stream } from './stream';
import { UserDataCounter } from './user-data';
import { isPlainObject } from './users';

export const PROTOCOL_VERSION = '2';
// WebSocket.OPEN, spelled out so that an injected socket class need not carry it.
const SOCKET_OPEN = 1;
export const KEEPALIVE_TICK_MS = 10_000;
export const PING_AFTER_SILENCE_MS = 15_000;
export const TIMEOUT_AFTER_SILENCE_MS = 65_000;

export type { UserKind, JoinedKind } from './core';

/**
 * The client side of one conference signalling connection (Galène protocol "2"): the
 * socket, its handshake and keep-alive, the join of one group, the group's users and the
 * dispatch of the stream negotiation messages. One object per connection attempt.
 */
export class ServerConnection implements ConnectionCore<Stream> {
  readonly env: ConferenceEnvironment;
  readonly log: LogSink;
  readonly id: string;
  group: string | null = null;
  username: string | null = null;
  users = new Map<string, UserRecord>();
  socket: WebSocket | null = null;
  version: string | null = null;
  up = new Map<string, Stream>();
  down = new Map<string, Stream>();
  readonly earlyIce = new Map<string, RTCIceCandidateInit[]>();
  rtcConfiguration: RTCConfiguration | null = null;
  permissions: string[] = [];
  userdata: Record<string, unknown> = {};
  lastServerMessage: number | null = null;
  pingHandler: unknown = null;
  /** Waiting for the server's next message, whatever it is (see answers). */
  private readonly awaitingServer = new Set<() => void>();
  transferredFiles = new Map<string, unknown>();
  private readonly userDataCounter = new UserDataCounter();

  onconnected: ((this: ServerConnection) => void) | null = null;
  onerror: ((this: ServerConnection, error: unknown) => void) | null = null;
  onclose: ((this: ServerConnection, code: number, reason: string) => void) | null = null;
  onpeerconnection: ((this: ServerConnection) => RTCConfiguration | null | undefined) | null = null;
  onuser: ((this: ServerConnection, id: string, kind: UserKind) => void) | null = null;
  onjoined:
    | ((
        this: ServerConnection,
        kind: string,
        group: string,
        permissions: string[],
        status: Record<string, unknown>,
        data: Record<string, unknown>,
        error: string | null,
        message: string | null,
      ) => void)
    | null = null;
  ondownstream: ((this: ServerConnection, stream: Stream) => void) | null = null;
  /** A chat line of the group, typed; lines this client cannot show are logged instead. */
  onchat: ((this: ServerConnection, message: ChatMessage) => void) | null = null;
  onusermessage: ((this: ServerConnection, message: ServerMessage) => void) | null = null;
  onfiletransfer: ((this: ServerConnection, transfer: unknown) => void) | null = null;

  constructor(environment: Partial<ConferenceEnvironment> = {}) {
    this.env = resolveEnvironment(environment);
    this.log = this.env.log;
    this.id = newRandomId(this.env.random);
  }

  connect(url: string): void {
    if (this.socket) throw new ConferenceError('Attempting to connect stale connection');
    const socket = new this.env.WebSocket(url);
    this.socket = socket;
    this.pingHandler = this.env.clock.setInterval(() => this.keepAlive(), KEEPALIVE_TICK_MS);
    socket.onerror = (e) => {
      // The socket's own close follows; the closing steps run there.
      this.onerror?.call(this, new ConferenceError(`Socket error: ${eventText(e)}`));
    };
    socket.onopen = () => {
      try {
        this.send({ type: 'handshake', version: [PROTOCOL_VERSION], id: this.id });
      } catch (error) {
        this.error(error);
      }
    };
    socket.onclose = (e) => this.closed(e.code, e.reason);
    socket.onmessage = (e) => this.received(e.data);
  }

  send(message: Record<string, unknown>): void {
    if (!this.socket || this.socket.readyState !== SOCKET_OPEN) {
      throw new ConferenceError('Connection is not open');
    }
    this.socket.send(JSON.stringify(message));
  }

  /**
   * Pings the server and settles true as soon as anything of the server's arrives after
   * the ping, false when nothing came within `ms` or the ping could not go out: whether
   * this connection still carries a call, asked when another server of the service is
   * slow to answer.
   */
  answers(ms: number): Promise<boolean> {
    return new Promise((resolve) => {
      try {
        this.send({ type: 'ping' });
      } catch {
        resolve(false);
        return;
      }
      const settle = (heard: boolean): void => {
        this.awaitingServer.delete(heardServer);
        this.env.clock.clearInterval(timer);
        resolve(heard);
      };
      const heardServer = (): void => settle(true);
      // The environment's clock has periodic timers only: this one is cleared at its first run.
      const timer = this.env.clock.setInterval(() => settle(false), ms);
      this.awaitingServer.add(heardServer);
    });
  }

  close(): void {
    this.socket?.close(1000, 'Close requested by client');
    this.socket = null;
  }

  error(error: unknown): void {
    this.onerror?.call(this, error);
    this.close();
  }

  /** Completes once "join" is sent; the outcome arrives through onjoined. */
  async join(
    group: string,
    username: string | null | undefined,
    credentials: Credentials,
    data?: Record<string, unknown> | null,
  ): Promise<void> {
    const message: Record<string, unknown> = { type: 'join', kind: 'join', group };
    if (username !== undefined && username !== null) message.username = username;
    Object.assign(message, await joinSecret(credentials, username ?? undefined, this.env.fetch));
    if (data !== undefined && data !== null) message.data = data;
    this.send(message);
  }

  /**
   * What a join with these credentials presents, asked ahead of it (the authorisation
   * server's token, or the password): the caller may ask while the socket still opens and
   * hand the answer to join. Fails as join would.
   */
  async joinCredentials(
    credentials: Credentials,
    username: string | null | undefined,
  ): Promise<PasswordCredentials | TokenCredentials> {
    const secret = await joinSecret(credentials, username ?? undefined, this.env.fetch);
    return 'token' in secret ? { type: 'token', token: secret.token } : { type: 'password', password: secret.password };
  }

  /**
   * A user action on `dest` (a user id, or none), e.g. "setdata" with the own id and a
   * record; the own data goes out numbered (user-data.ts).
   */
  userAction(kind: string, dest: string | null, value?: unknown): void {
    const message: Record<string, unknown> = { type: 'useraction', source: this.id, kind, dest: dest ?? '' };
    if (this.username !== null) message.username = this.username;
    if (kind === 'setdata' && dest === this.id && isPlainObject(value)) value = this.userDataCounter.stamp(value);
    if (value !== undefined) message.value = value;
    this.send(message);
  }

  /** A user message of `kind` to the user `dest`, or to the whole group when dest is null
   *  (the sender gets its own copy). The server stamps it with who sent it. */
  userMessage(kind: string, dest: string | null, value?: unknown): void {
    const message: Record<string, unknown> = { type: 'usermessage', source: this.id, kind, dest: dest ?? '' };
    if (this.username !== null) message.username = this.username;
    if (value !== undefined) message.value = value;
    this.send(message);
  }

  /** A chat line to the member `dest`, or to the whole group (the sender too) when null. */
  chat(text: string, dest: string | null = null, kind: ChatKind = ''): void {
    this.send(chatMessage(this.id, this.username, text, dest, kind));
  }

  leave(group: string): void {
    this.send({ type: 'join', kind: 'leave', group });
  }

  request(what: Record<string, string[]>): void {
    this.send({ type: 'request', request: what });
  }

  getRTCConfiguration(): RTCConfiguration | null {
    return this.onpeerconnection?.call(this) ?? this.rtcConfiguration;
  }

  newUpStream(localId = ''): Stream {
    return negotiation.newUpStream(this, localId);
  }

  findByLocalId(localId: string): Stream | null {
    if (!localId) return null;
    for (const stream of this.up.values()) if (stream.localId === localId) return stream;
    return null;
  }

  gotOffer(offer: negotiation.OfferFields): Promise<void> {
    return negotiation.gotOffer(this, offer);
  }
  gotAnswer(id: string, sdp: string): Promise<void> {
    return negotiation.gotAnswer(this, id, sdp);
  }
  gotRenegotiate(id: string): void {
    negotiation.gotRenegotiate(this, id);
  }
  gotClose(id: string): void {
    negotiation.gotClose(this, id);
  }
  gotAbort(id: string): void {
    negotiation.gotAbort(this, id);
  }
  gotRemoteIce(id: string, candidate: RTCIceCandidateInit): void {
    negotiation.gotRemoteIce(this, id, candidate);
  }

  private keepAlive(): void {
    if (this.lastServerMessage === null) {
      // The server has until the first tick to send its handshake.
      this.error(new ConferenceError('Timeout'));
      return;
    }
    const silence = this.env.clock.now() - this.lastServerMessage;
    if (silence > TIMEOUT_AFTER_SILENCE_MS) {
      this.error(new ConferenceError('Timeout'));
      return;
    }
    if (this.version !== null && silence >= PING_AFTER_SILENCE_MS) {
      try {
        this.send({ type: 'ping' });
      } catch (error) {
        this.log('Could not send ping', error);
      }
    }
  }

  private received(data: unknown): void {
    let parsed: unknown;
    try {
      parsed = JSON.parse(String(data));
    } catch (error) {
      this.error(error);
      return;
    }
    const m: ServerMessage = typeof parsed === 'object' && parsed !== null ? (parsed as ServerMessage) : {};
    if (m.type !== 'handshake' && this.version === null) {
      this.error(new ConferenceError("Server didn't send handshake"));
      return;
    }
    this.lastServerMessage = this.env.clock.now();
    for (const heard of [...this.awaitingServer]) heard();
    // A failing handler ends only this message; the connection stays up.
    try {
      const pending = this.dispatch(m);
      if (pending) pending.catch((error: unknown) => this.log(error));
    } catch (error) {
      this.log(error);
    }
  }

  private dispatch(m: ServerMessage): Promise<void> | void {
    switch (m.type) {
      case 'handshake':
        return this.gotHandshake(m.version);
      case 'joined':
        return gotJoined(this, m);
      case 'user':
        return gotUser(this, m);
      case 'offer':
        return this.gotOffer({
          id: text(m.id) ?? '',
          label: text(m.label),
          source: text(m.source),
          username: text(m.username),
          sdp: text(m.sdp) ?? '',
          replace: text(m.replace) || null,
        });
      case 'answer':
        return this.gotAnswer(text(m.id) ?? '', text(m.sdp) ?? '');
      case 'renegotiate':
        return this.gotRenegotiate(text(m.id) ?? '');
      case 'close':
        return this.gotClose(text(m.id) ?? '');
      case 'abort':
        return this.gotAbort(text(m.id) ?? '');
      case 'ice':
        return this.gotRemoteIce(text(m.id) ?? '', m.candidate as RTCIceCandidateInit);
      case 'usermessage':
        return gotUserMessage(this, m);
      case 'chat':
      case 'chathistory':
        return this.gotChat(m);
      case 'ping':
        return this.send({ type: 'pong' });
      case 'pong':
        return;
      default:
        this.log('Unexpected server message', m.type);
    }
  }

  private gotChat(m: ServerMessage): void {
    const chat = parseChat(m);
    if (chat === null) {
      this.log('Unreadable chat message', m.kind);
      return;
    }
    this.onchat?.call(this, chat);
  }

  private gotHandshake(version: unknown): void {
    if (Array.isArray(version) && version.includes(PROTOCOL_VERSION)) {
      this.version = PROTOCOL_VERSION;
      this.onconnected?.call(this);
      return;
    }
    this.version = null;
    this.error(new ConferenceError(`Unknown protocol version ${String(version)}`));
  }

  /** The socket has closed, whatever the cause: tear down in a fixed order. */
  private closed(code: number, reason: string): void {
    this.permissions = [];
    for (const stream of [...this.up.values()]) stream.close();
    for (const stream of [...this.down.values()]) stream.close();
    this.earlyIce.clear();
    deleteAllUsers(this);
    if (this.group !== null && this.onjoined) {
      this.onjoined.call(this, 'leave', this.group, [], {}, {}, '', '');
    }
    this.group = null;
    this.username = null;
    if (this.pingHandler !== null) this.env.clock.clearInterval(this.pingHandler);
    this.pingHandler = null;
    // The socket stays recorded (unless close() forgot it): this object is done.
    this.onclose?.call(this, code, reason);
  }
}

function eventText(e: Event): string {
  const message = (e as Event & { message?: unknown }).message;
  return typeof message === 'string' && message ? message : e.type;
}
