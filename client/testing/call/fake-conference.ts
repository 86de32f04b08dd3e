// A scripted conference connection: the test plays the server by calling the slots the
// session set, and reads what the session did from the recorded fields.
import { vi } from 'vitest';
import type {
  JoinCredentials,
  ConferenceConnection,
  ConferenceStream,
  PeerConnectionLike,
} from '../../call/session/conference-ports';
import { FakePeerConnection } from './fake-media';

export class FakeStream implements ConferenceStream {
  label: string | null = null;
  source: string | null = null;
  onclose: ((replace: boolean) => void) | null = null;
  onerror: ((error: unknown) => void) | null = null;
  ondowntrack: ConferenceStream['ondowntrack'] = null;
  media: MediaStream | null = null;
  closed = false;
  readonly fakePc: FakePeerConnection;
  readonly pc: PeerConnectionLike;
  constructor(
    readonly localId: string,
    configuration: RTCConfiguration | null | undefined,
  ) {
    this.fakePc = new FakePeerConnection(configuration ?? {});
    this.pc = this.fakePc as unknown as PeerConnectionLike;
  }
  setStream(stream: MediaStream | null): void {
    this.media = stream;
  }
  /** What the session asked of this incoming stream, in order. */
  readonly requests: string[][] = [];
  request(what: string[]): void {
    this.requests.push(what);
  }
  /** ICE restarts asked for (a renegotiation request for an incoming stream). */
  iceRestarts = 0;
  restartIce(): void {
    this.iceRestarts++;
  }
  /** As the conference client does: the stream's onclose runs with the replace flag. */
  close(replace = false): void {
    this.closed = true;
    this.onclose?.(replace);
  }
}

let connectionCount = 0;

export class FakeConnection implements ConferenceConnection {
  readonly id = `self-${++connectionCount}`;
  readonly users = new Map<string, { username: string | null; data: Record<string, unknown> }>();
  rtcConfiguration: RTCConfiguration | null = null;
  onconnected: (() => void) | null = null;
  onerror: ((error: unknown) => void) | null = null;
  onclose: ((code: number, reason: string) => void) | null = null;
  onpeerconnection: (() => RTCConfiguration | null | undefined) | null = null;
  onuser: ConferenceConnection['onuser'] = null;
  onjoined: ConferenceConnection['onjoined'] = null;
  ondownstream: ConferenceConnection['ondownstream'] = null;
  onusermessage: ConferenceConnection['onusermessage'] = null;
  onchat: ConferenceConnection['onchat'] = null;
  readonly chats: string[] = [];
  /** What chat() does after recording the line (a closed socket throws). */
  chatOutcome: () => void = () => undefined;
  readonly userActions: { kind: string; dest: string | null; value?: unknown }[] = [];
  url: string | null = null;
  closed = false;
  readonly up: FakeStream[] = [];
  readonly joins: { group: string; username: string | null | undefined; credentials: JoinCredentials }[] = [];
  readonly requests: Record<string, string[]>[] = [];
  joinOutcome: () => Promise<void> = async () => undefined;
  /** Set by a test for a connection that asks the authorisation server ahead of the join. */
  joinCredentials?: ConferenceConnection['joinCredentials'];

  connect(url: string): void {
    this.url = url;
  }
  readonly close = vi.fn(() => {
    this.closed = true;
  });
  /** Whether the server answers a ping (see answers); a test sets it. */
  serverAnswers = false;
  readonly answers = vi.fn((_ms: number) => Promise.resolve(this.serverAnswers && !this.closed));
  join(group: string, username: string | null | undefined, credentials: JoinCredentials): Promise<void> {
    this.joins.push({ group, username, credentials });
    return this.joinOutcome();
  }
  request(what: Record<string, string[]>): void {
    this.requests.push(what);
  }
  chat(text: string): void {
    this.chatOutcome();
    this.chats.push(text);
  }
  /** A chat line relayed by the server. */
  chatLine(source: string, username: string, text: string, more: { time?: number; history?: boolean } = {}): void {
    this.onchat?.({
      source,
      username,
      dest: '',
      kind: '',
      time: more.time ?? null,
      text,
      history: more.history ?? false,
    });
  }
  userAction(kind: string, dest: string | null, value?: unknown): void {
    this.userActions.push({ kind, dest, value });
  }
  newUpStream(localId: string): FakeStream {
    const stream = new FakeStream(localId, this.onpeerconnection?.());
    this.up.push(stream);
    return stream;
  }

  // --- the server's side ---
  handshake(): void {
    this.onconnected?.();
  }
  admit(): void {
    this.onjoined?.('join', 'g', [], {}, {}, null, null);
  }
  refuse(error: string | null, message: string | null): void {
    this.onjoined?.('fail', 'g', [], {}, {}, error, message);
  }
  addUser(id: string, username: string, data: Record<string, unknown> = {}): void {
    this.users.set(id, { username, data });
    this.onuser?.(id, 'add');
  }
  /** A user set its data (what it says of its camera and microphone). */
  setUserData(id: string, data: Record<string, unknown>): void {
    const user = this.users.get(id);
    if (!user) throw new Error(`no user ${id}`);
    this.users.set(id, { ...user, data });
    this.onuser?.(id, 'change');
  }
  /** An operator changed this member's permissions: the server's "joined change". */
  permissionsChanged(permissions: string[]): void {
    this.onjoined?.('change', 'g', permissions, {}, {}, null, null);
  }
  /** The server answered the join with a redirect to another address. */
  redirect(address: string): void {
    this.onjoined?.('redirect', 'g', [], {}, {}, null, address);
  }
  /** A user message from the server. */
  /** A user message from the server itself, or with `from` from another member. */
  userMessage(kind: string, value: unknown, from: { source: string; privileged?: boolean } | null = null): void {
    this.onusermessage?.({ kind, value, ...from });
  }
  /** The server took the client out of the group; the socket stays open. */
  removed(message: string | null = null): void {
    this.onjoined?.('leave', 'g', [], {}, {}, null, message);
  }
  /**
   * The socket closed: as the conference client, close the up streams first, report the
   * group left, then the close.
   */
  socketClosed(): void {
    for (const stream of this.up) if (!stream.closed) stream.close();
    this.onjoined?.('leave', 'g', [], {}, {}, null, null);
    this.onclose?.(1006, '');
  }
  offer(source: string | null, label: string | null): FakeStream {
    const stream = new FakeStream('', this.onpeerconnection?.());
    stream.source = source;
    stream.label = label;
    this.ondownstream?.(stream);
    return stream;
  }
}
