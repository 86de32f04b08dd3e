// What the call session uses of the conference client's connection and streams. The real
// ServerConnection/Stream fit these shapes; tests hand in small fakes.

export type PeerConnectionLike = Pick<
  RTCPeerConnection,
  | 'getSenders'
  | 'addTrack'
  | 'addTransceiver'
  | 'getConfiguration'
  | 'setConfiguration'
  | 'restartIce'
  | 'getStats'
  | 'signalingState'
>;

// Method-shaped slot types are checked bivariantly, so the conference client's slots (typed
// with its own Stream class) fit these narrower views.
type Slot<A extends unknown[], R = void> = { bivarianceHack(...args: A): R }['bivarianceHack'];

export interface ConferenceStream {
  readonly pc: PeerConnectionLike;
  label: string | null;
  source: string | null;
  onclose: ((replace: boolean) => void) | null;
  onerror: ((error: unknown) => void) | null;
  ondowntrack: ((track: MediaStreamTrack, transceiver: RTCRtpTransceiver, stream: MediaStream) => void) | null;
  setStream(stream: MediaStream | null): void;
  close(replace?: boolean): void;
  /**
   * New ICE credentials for the stream: an outgoing one negotiates with an ICE restart; for
   * an incoming one the server is the offerer, and it is asked to renegotiate.
   */
  restartIce(): void;
  /** For an incoming stream: the track kinds wanted of it ("audio", "video", "video-low"). */
  request(what: string[]): void;
}

export interface AuthServerJoin {
  type: 'authServer';
  authServer: string;
  location: string;
  password: string;
}

/** What a join presents: the authorisation server's record, or what it already answered. */
export type JoinCredentials =
  AuthServerJoin | { type: 'token'; token: string } | { type: 'password'; password: string };

export interface ConferenceConnection {
  readonly id: string;
  readonly users: ReadonlyMap<string, { username: string | null; data: Record<string, unknown> }>;
  readonly rtcConfiguration: RTCConfiguration | null;
  onconnected: (() => void) | null;
  onerror: ((error: unknown) => void) | null;
  onclose: ((code: number, reason: string) => void) | null;
  onpeerconnection: (() => RTCConfiguration | null | undefined) | null;
  onuser: ((id: string, kind: 'add' | 'change' | 'delete') => void) | null;
  onjoined:
    | ((
        kind: string,
        group: string,
        permissions: string[],
        status: Record<string, unknown>,
        data: Record<string, unknown>,
        error: string | null,
        message: string | null,
      ) => void)
    | null;
  ondownstream: Slot<[stream: ConferenceStream]> | null;
  /** A user message addressed to this client or the group ("error", "warning", "kicked", …). */
  onusermessage: Slot<[message: ConferenceUserMessage]> | null;
  /** A chat line of the group, typed by the conference client. */
  onchat: Slot<[message: ConferenceChatMessage]> | null;
  connect(url: string): void;
  close(): void;
  /** Pings the server: true when it answers within `ms`, false otherwise. */
  answers(ms: number): Promise<boolean>;
  /** A chat line to the whole group (the sender gets it back, stamped by the server). */
  chat(text: string): void;
  join(group: string, username: string | null | undefined, credentials: JoinCredentials): Promise<void>;
  /** What a join presents, asked ahead of it (the authorisation server's token); optional. */
  joinCredentials?(credentials: AuthServerJoin, username: string | null | undefined): Promise<JoinCredentials>;
  request(what: Record<string, string[]>): void;
  newUpStream(localId: string): ConferenceStream;
  /** A user action ("setdata" on the own id sets this client's user data). */
  userAction(kind: string, dest: string | null, value?: unknown): void;
}

export interface ConferenceUserMessage {
  kind?: unknown;
  source?: unknown;
  username?: unknown;
  /** Set by the server on a member's message when that member is an operator. */
  privileged?: unknown;
  value?: unknown;
}

/** What the session reads of a chat line (the conference client's ChatMessage fits). */
export interface ConferenceChatMessage {
  source: string;
  username: string | null;
  dest: string;
  kind: string;
  time: number | null;
  text: string;
  history: boolean;
}
