// One call of the user: credentials, the conference connection and its join, outgoing and
// incoming media, and the watch that brings the call back after the connection, the
// network or the service's health failed.
import { isAccessRefusal } from '../../service/errors';
import type { CallCredentialsAnswer, Id } from '../../service/types';
import { CallError, failureDetail, type ReconnectReason, type ServerNotice } from '../outcome';
import { systemClock, type Clock, type Log, type NetworkEvents } from '../ports';
import type {
  AuthServerJoin,
  ConferenceChatMessage,
  ConferenceConnection,
  ConferenceStream,
  ConferenceUserMessage,
  JoinCredentials,
} from './conference-ports';
import { callPeerConfiguration, replaceTurnServers, turnRefreshDelay } from './ice-servers';
import {
  buildParticipants,
  releaseParticipants,
  remoteStreamKey,
  type Participant,
  type RemoteStreamRecord,
} from './remote-media';
import { OutgoingMedia } from './outgoing-media';
import { LayerReception, type TileReport } from '../video/layer-reception';
import type { LinkQuality } from '../quality/link-quality';

export type CallStatus = 'ended' | 'connected' | 'reconnecting';

/** What the others see of this member: its user data in the group. */
export interface OwnMediaState {
  camera: boolean;
  microphone: boolean;
}

export interface CallSessionCallbacks {
  /**
   * "reconnecting" comes with why; "ended" with the CallError when the session ended by
   * itself (a refusal, a kick), and with nothing after a leave.
   */
  onStatus(status: CallStatus, reason?: ReconnectReason | CallError): void;
  onParticipants(participants: Participant[]): void;
  /** The server's warnings and errors during the call (its user messages). */
  onNotice?(notice: ServerNotice): void;
  /** A chat line said in the call while this client is in it (replayed history is left out). */
  onChat?(message: ConferenceChatMessage): void;
}

/** The service operations a call needs (the ApiClient in the app). */
export interface CallApi {
  callCredentials(roomId: Id): Promise<CallCredentialsAnswer>;
  checkHealth(timeoutMs?: number): Promise<void>;
}

export interface CallSessionOptions {
  api: CallApi;
  createConnection: () => ConferenceConnection;
  /** Host name of the service's TURN servers: entries naming it are replaced on renewal. */
  turnHost: string;
  clock?: Clock;
  /** The window's online/offline events; null where the platform has none. */
  network?: NetworkEvents | null;
  log?: Log;
  createMediaStream?: (tracks: MediaStreamTrack[]) => MediaStream;
}

export const RECONNECT_AFTER_CLOSE_MS = 1500;
export const RETRY_AFTER_FAILURE_MS = 3000;
export const HEALTH_PERIOD_MS = 5000;
export const HEALTH_TIMEOUT_MS = 2500;
/** How long a joined conference server has to answer a ping after a failed health probe. */
export const CONFERENCE_ANSWER_MS = 2500;

/** What the link-quality watch reads of a peer connection. */
export type StatsSource = Pick<RTCPeerConnection, 'getStats'>;

export class CallSession {
  connection: ConferenceConnection | null = null;
  credentials: CallCredentialsAnswer | null = null;
  readonly remoteStreams = new Map<string, RemoteStreamRecord>();
  stopped = false;
  healthCheckInFlight = false;
  reconnecting = false;
  reconnectInFlight = false;
  networkListenersInstalled = false;
  private retryTimer: unknown = null;
  private turnRefreshTimer: unknown = null;
  private healthTimer: unknown = null;
  private readonly clock: Clock;
  private readonly log: Log;
  readonly media: OutgoingMedia;
  /** Which video layer each incoming stream is asked for. */
  private readonly reception: LayerReception;
  /**
   * Connections that closed, or that the session is closing to reconnect. A join that
   * fails on one of them failed because the connection went ("Connection is not open",
   * an authorisation request cut off with the network): the reconnection already under
   * way takes over, and the call must not end for it.
   */
  private readonly lostConnections = new WeakSet<ConferenceConnection>();
  /** The incoming streams of the current connection, renewed with the TURN credentials. */
  private readonly downStreams = new Set<ConferenceStream>();
  /** The room of the call; its credentials are asked for again on every renewal. */
  private roomId: Id | null = null;
  /** Between the window's "offline" and "online": every status says offline meanwhile. */
  private offline = false;
  private ownState: OwnMediaState | null = null;
  private joinedConnection: ConferenceConnection | null = null;
  /** The participant list reported last: its streams are let go when the call ends. */
  private reported: Participant[] = [];

  constructor(
    private readonly callbacks: CallSessionCallbacks,
    private readonly options: CallSessionOptions,
  ) {
    this.clock = options.clock ?? systemClock;
    this.reception = new LayerReception(this.clock);
    this.log = options.log ?? ((...parts) => console.warn(...parts));
    this.media = new OutgoingMedia({
      clock: this.clock,
      log: this.log,
      createMediaStream: options.createMediaStream ?? ((tracks) => new MediaStream(tracks)),
      isLive: (connection) => !this.stopped && connection === this.connection,
    });
  }

  /** This client's id in the group (its own entry of the participant list), or "". */
  get id(): string {
    return this.connection?.id ?? '';
  }

  /** Completes once the conference connection is opening; the join follows by itself. */
  async connect(roomId: Id): Promise<void> {
    this.stopped = false;
    this.reconnecting = false;
    this.roomId = roomId;
    const credentials = await this.options.api.callCredentials(roomId);
    // A leave while the credentials were on their way wins: install nothing.
    if (this.stopped) return;
    this.credentials = credentials;
    this.installNetworkListeners();
    this.scheduleTurnRefresh();
    this.openConnection();
  }

  publish(localId: string, media: MediaStream, label: string): Promise<void> {
    return this.media.publish(this.connection, localId, media, label);
  }

  unpublish(localId: string): Promise<void> {
    this.media.unpublish(localId);
    return Promise.resolve();
  }

  replaceTrack(localId: string, track: MediaStreamTrack): Promise<MediaStream> {
    return this.media.replaceTrack(localId, track);
  }

  /** Takes a track of one kind out of an outgoing stream (camera off), without a new offer. */
  removeTrack(localId: string, kind: 'audio' | 'video'): Promise<MediaStream> {
    return this.media.removeTrack(localId, kind);
  }

  /**
   * Tells the others whether this member's camera and microphone are on, as its user data;
   * remembered, and said again after every (re)join.
   */
  setOwnState(state: OwnMediaState): void {
    this.ownState = { ...state };
    const conn = this.connection;
    if (conn && conn === this.joinedConnection) this.sendOwnState(conn);
  }

  private sendOwnState(conn: ConferenceConnection): void {
    if (!this.ownState) return;
    try {
      conn.userAction('setdata', conn.id, { camera: this.ownState.camera, microphone: this.ownState.microphone });
    } catch (failure) {
      this.log('Unable to set the user data:', failure);
    }
  }

  /**
   * Says `text` to everyone in the call. It shows once the server relays it back, stamped
   * with its time; without a joined connection (joining, reconnecting) it fails.
   */
  sendChat(text: string): void {
    const conn = this.connection;
    if (this.stopped || !conn || conn !== this.joinedConnection) {
      throw new CallError('no-connection', 'chat while not joined');
    }
    conn.chat(text);
  }

  /** Releases everything and reports the end; a session already stopped stays quiet. */
  async leave(): Promise<void> {
    if (this.stopped) return;
    this.shutDown();
    this.callbacks.onParticipants([]);
    this.callbacks.onStatus('ended');
  }

  // Joins the room's group over a new connection made with the credentials in hand.
  private openConnection(): void {
    if (this.stopped || !this.credentials) return;
    const credentials = this.credentials;
    // A connection left over from an earlier attempt must not keep a socket open, and its
    // streams are not the new connection's (its late close is ignored, see below).
    const previous = this.connection;
    this.connection = null;
    previous?.close();
    this.media.connectionClosed();
    this.remoteStreams.clear();
    this.downStreams.clear();
    this.joinedConnection = null;
    const conn = this.options.createConnection();
    this.connection = conn;
    // Events of a connection that is no longer the session's (a late close after the
    // reconnection already made a new one) must not touch the new connection's tables.
    const live = () => !this.stopped && conn === this.connection;
    // The socket first: its opening and handshake are the longer of the join's two round
    // trips. Its events come in later tasks, after the callbacks below are in place.
    conn.connect(credentials.websocketUrl ?? '');
    conn.onpeerconnection = () => callPeerConfiguration(conn.rtcConfiguration, this.credentials?.iceServers);
    const secret = this.askJoinSecret(conn, credentials);
    conn.onconnected = () => {
      if (!live()) return;
      secret
        .then((join) => (live() ? conn.join(credentials.group ?? '', credentials.username, join) : undefined))
        .catch((failure: unknown) => {
          if (!live() || this.lostConnections.has(conn)) return;
          this.endWith(new CallError('join-failed', failureDetail(failure), null, { cause: failure }));
        });
    };
    conn.onjoined = (kind, _group, permissions, _status, _data, error, message) => {
      if (!live()) return;
      if (kind === 'join') {
        this.reconnecting = false;
        this.joinedConnection = conn;
        this.callbacks.onStatus('connected');
        try {
          conn.request({ '': ['audio', 'video', 'video-low'] });
        } catch (failure) {
          this.log('Unable to request remote streams:', failure);
        }
        this.sendOwnState(conn);
        this.media.joined(conn);
      } else if (kind === 'change') {
        // An operator took "present" away or gave it back (the server says so with every
        // change of this member's permissions).
        this.media.presentAllowed(conn, permissions.includes('present'));
      } else if (kind === 'fail') {
        this.endWith(new CallError('join-refused', message || error || 'the server refused the join'));
      } else if (kind === 'redirect') {
        // Decision: never follow a redirect. Following it would hand this room's join code
        // to whatever server the message names; the call ends and says why.
        this.endWith(new CallError('redirected', `the server redirected the join to ${message ?? '(none)'}`));
      } else if (kind === 'leave') {
        // Decision: the server took this member out of the group (a kick, a group that went
        // away) while the socket stays open. The protocol allows it; Galène 1.1 never does it
        // (its kick is a "kicked" message and then the socket's close). Rejoining could loop against a kick, and a view
        // left "connected" in an empty group would be a lie: the call ends as after a refused
        // join. The socket's own close also reports "leave", just before onclose in the same
        // turn; a leave that a close follows is that, and reconnects as usual.
        void Promise.resolve().then(() => {
          if (live() && !this.lostConnections.has(conn)) {
            this.endWith(new CallError('kicked', message || error || 'the server took this member out of the group'));
          }
        });
      }
    };
    conn.onuser = () => {
      if (live()) this.publishParticipants();
    };
    conn.ondownstream = (stream) => {
      if (live()) this.watchDownStream(conn, stream);
    };
    conn.onusermessage = (message) => {
      if (live()) this.handleUserMessage(message);
    };
    conn.onchat = (message) => {
      // Lines from before this client joined are not part of its call.
      if (live() && !message.history) this.callbacks.onChat?.(message);
    };
    conn.onerror = () => {
      if (live()) this.callbacks.onStatus('reconnecting', this.reconnectReason());
    };
    conn.onclose = () => {
      if (!live()) return;
      this.lostConnections.add(conn);
      this.media.connectionClosed();
      this.remoteStreams.clear();
      this.downStreams.clear();
      this.reception.clear();
      this.joinedConnection = null;
      this.publishParticipants();
      this.callbacks.onStatus('reconnecting', this.reconnectReason());
      this.reconnecting = true;
      this.startRetryTimer(RECONNECT_AFTER_CLOSE_MS);
    };
  }

  // Decision: the authorisation server is asked as soon as the credentials are in hand,
  // while the socket opens and the handshake goes back and forth: both are round trips to
  // the service, and the join needs both. The token it hands out outlives a handshake (the
  // socket must shake hands within the keep-alive's first tick); a failure is the join's,
  // told when the handshake came, as if the conference client had asked then.
  private askJoinSecret(conn: ConferenceConnection, credentials: CallCredentialsAnswer): Promise<JoinCredentials> {
    const join: AuthServerJoin = {
      type: 'authServer',
      authServer: credentials.authServer ?? '',
      location: credentials.groupLocation ?? '',
      password: credentials.joinCode ?? '',
    };
    // A connection that cannot ask ahead asks when it joins.
    const secret = conn.joinCredentials ? conn.joinCredentials(join, credentials.username) : Promise.resolve(join);
    // Told by the join; a connection that never shook hands leaves it unread.
    secret.catch(() => undefined);
    return secret;
  }

  /** While the computer is offline, that is the reason whatever else closed. */
  private reconnectReason(): ReconnectReason {
    return this.offline ? 'offline' : 'restoring';
  }

  // The server's "kicked" ends the call; its "warning" and "error" are told to the view,
  // which shows them briefly. Other kinds (the server's "info", a peer's messages) are not
  // the call's business.
  // Any member holding "message" may send a user message of any kind to another: only the
  // server's own (no source) or an operator's may end or trouble the call.
  private handleUserMessage(message: ConferenceUserMessage): void {
    const fromServer = message.source === undefined || message.source === null || message.source === '';
    if (!fromServer && message.privileged !== true) {
      this.log('Ignored a user message from a member:', message.kind);
      return;
    }
    const detail = typeof message.value === 'string' ? message.value : '';
    if (message.kind === 'kicked') {
      this.endWith(new CallError('kicked', detail || 'kicked by the server'));
    } else if (message.kind === 'warning' || message.kind === 'error') {
      this.log(`Conference server ${message.kind}:`, detail);
      this.callbacks.onNotice?.({ kind: message.kind, detail });
    }
  }

  private async reconnect(): Promise<void> {
    if (this.stopped || !this.reconnecting || this.reconnectInFlight) return;
    this.reconnectInFlight = true;
    try {
      const roomId = this.roomId;
      if (roomId === null) throw new Error('no room to reconnect to');
      const credentials = await this.options.api.callCredentials(roomId);
      if (this.stopped) return;
      this.credentials = credentials;
      this.scheduleTurnRefresh();
      this.openConnection();
    } catch (failure) {
      this.log('Unable to reconnect:', failure);
      if (this.stopped) return;
      // Decision: a refusal (access revoked, sign-in refused, room gone) cannot heal by
      // retrying; the call ends with it instead of asking every few seconds for ever.
      if (isAccessRefusal(failure)) this.endWith(new CallError('credentials-refused', failureDetail(failure)));
      else this.startRetryTimer(RETRY_AFTER_FAILURE_MS);
    } finally {
      this.reconnectInFlight = false;
    }
  }

  private startRetryTimer(ms: number): void {
    this.cancelTimer('retryTimer');
    this.retryTimer = this.clock.setTimeout(() => {
      this.retryTimer = null;
      void this.reconnect();
    }, ms);
  }

  private cancelTimer(name: 'retryTimer' | 'turnRefreshTimer'): void {
    if (this[name] !== null) this.clock.clearTimeout(this[name]);
    this[name] = null;
  }

  // Decision: a refused or failed join, a kick and a refusal while reconnecting end the
  // session as leave does. The view has already been told "ended"; a session still running
  // behind it would keep probing and reconnecting invisibly, and its next "reconnecting"
  // would bring back a call view the user saw end. Only the reason differs from leave.
  private endWith(reason: CallError): void {
    if (this.stopped) return;
    this.log('The call ended:', reason.kind, reason.detail);
    this.shutDown();
    this.callbacks.onParticipants([]);
    this.callbacks.onStatus('ended', reason);
  }

  private shutDown(): void {
    this.stopped = true;
    this.removeNetworkListeners();
    this.cancelTimer('retryTimer');
    this.cancelTimer('turnRefreshTimer');
    this.media.shutDown();
    const conn = this.connection;
    this.connection = null;
    conn?.close();
    this.remoteStreams.clear();
    this.downStreams.clear();
    this.reception.clear();
    // The view may hold on to the last list a while after the call (a card on its way out,
    // a detached element the browser keeps): the call's streams must not live on in it.
    releaseParticipants(this.reported);
    this.reported = [];
  }

  // --- network and health watch -------------------------------------------------------

  private readonly handleOffline = (): void => {
    if (this.stopped) return;
    this.offline = true;
    if (!this.connection) return;
    this.reconnecting = true;
    this.callbacks.onStatus('reconnecting', 'offline');
    this.lostConnections.add(this.connection);
    this.connection.close();
  };

  private readonly handleOnline = (): void => {
    this.offline = false;
    if (this.stopped || !this.reconnecting) return;
    this.cancelTimer('retryTimer');
    void this.reconnect();
  };

  private installNetworkListeners(): void {
    if (this.networkListenersInstalled) return;
    this.networkListenersInstalled = true;
    this.options.network?.addEventListener('offline', this.handleOffline);
    this.options.network?.addEventListener('online', this.handleOnline);
    this.healthTimer = this.clock.setInterval(() => void this.checkServer(), HEALTH_PERIOD_MS);
  }

  private removeNetworkListeners(): void {
    this.options.network?.removeEventListener('offline', this.handleOffline);
    this.options.network?.removeEventListener('online', this.handleOnline);
    if (this.healthTimer !== null) this.clock.clearInterval(this.healthTimer);
    this.healthTimer = null;
    this.networkListenersInstalled = false;
  }

  private async checkServer(): Promise<void> {
    if (this.stopped || this.healthCheckInFlight) return;
    this.healthCheckInFlight = true;
    try {
      await this.options.api.checkHealth(HEALTH_TIMEOUT_MS);
    } catch {
      // Decision: the health endpoint is the service's, the call runs on the conference
      // server. A joined connection whose server still answers a ping keeps the call: a
      // slow or restarting service (a busy machine, an update of the service) must not drop
      // every call at once while their media flows. Only a silent server means the path is
      // gone.
      const conn = this.connection;
      if (conn && conn === this.joinedConnection && !this.reconnecting && (await conn.answers(CONFERENCE_ANSWER_MS))) {
        this.log('The health probe failed; the conference server still answers, the call stays');
        return;
      }
      if (!this.stopped && this.connection && this.connection === conn && !this.reconnecting) {
        this.reconnecting = true;
        this.callbacks.onStatus('reconnecting', this.reconnectReason());
        this.lostConnections.add(this.connection);
        this.connection.close();
      }
    } finally {
      this.healthCheckInFlight = false;
    }
  }

  // --- TURN renewal -----------------------------------------------------------------

  private scheduleTurnRefresh(): void {
    this.cancelTimer('turnRefreshTimer');
    const delay = turnRefreshDelay(this.credentials?.turnExpiresAt, this.clock.now());
    if (delay === null) return;
    this.turnRefreshTimer = this.clock.setTimeout(() => {
      this.turnRefreshTimer = null;
      void this.refreshTurnCredentials();
    }, delay);
  }

  // Decision: the renewal asks for the room's call credentials, not for TURN credentials
  // alone: the service checks the membership again, so a member shut out during the call
  // is refused at the latest here and the call ends with the reason. Every peer connection
  // gets the fresh TURN entries and an ICE restart, the incoming ones too: for those the
  // server is the offerer, so the conference client asks it to renegotiate.
  private async refreshTurnCredentials(): Promise<void> {
    if (this.stopped || !this.credentials || this.roomId === null) return;
    try {
      const answer = await this.options.api.callCredentials(this.roomId);
      if (this.stopped || !this.credentials) return;
      this.credentials.iceServers = answer.iceServers ?? [];
      this.credentials.turnExpiresAt = answer.turnExpiresAt;
      for (const stream of [...this.media.outgoing(), ...this.downStreams]) {
        try {
          const configuration = stream.pc.getConfiguration();
          stream.pc.setConfiguration({
            ...configuration,
            iceServers: replaceTurnServers(configuration.iceServers, answer.iceServers, this.options.turnHost),
          });
          stream.restartIce();
        } catch (failure) {
          this.log('Unable to refresh TURN allocation:', failure);
        }
      }
    } catch (failure) {
      this.log('Unable to refresh TURN credentials:', failure);
      if (isAccessRefusal(failure)) {
        this.endWith(new CallError('credentials-refused', failureDetail(failure)));
        return;
      }
    }
    if (!this.stopped) this.scheduleTurnRefresh();
  }

  // --- remote media -----------------------------------------------------------------

  private watchDownStream(conn: ConferenceConnection, stream: ConferenceStream): void {
    // A track event that the media engine delivers after the server closed the stream
    // (a close racing a renegotiation) must not bring the stream back.
    let closed = false;
    const live = () => !closed && !this.stopped && conn === this.connection;
    this.downStreams.add(stream);
    stream.ondowntrack = (_track, _transceiver, media) => {
      if (!live()) return;
      const key = remoteStreamKey(stream.source, stream.label);
      this.remoteStreams.set(key, { id: key, stream: media, label: stream.label, pc: stream.pc });
      this.reception.add(key, stream.source || 'remote', stream.label, stream);
      this.publishParticipants();
      for (const track of media.getTracks()) {
        track.addEventListener(
          'ended',
          () => {
            if (!live()) return;
            this.remoteStreams.delete(key);
            this.publishParticipants();
          },
          { once: true },
        );
      }
    };
    stream.onclose = () => {
      if (!live()) return;
      closed = true;
      this.downStreams.delete(stream);
      this.remoteStreams.delete(remoteStreamKey(stream.source, stream.label));
      this.reception.remove(remoteStreamKey(stream.source, stream.label));
      this.publishParticipants();
    };
  }

  /**
   * The call view's tile of an incoming video, under the stream's key (remoteStreamKey):
   * its size in device pixels (null: not shown) and the frame it plays. The layer asked of
   * the server follows (video/layer-choice.ts).
   */
  setVideoTile(key: string, report: TileReport): void {
    this.reception.setTile(key, report);
  }

  /** The last measured link of each publisher's media, by publisher id. */
  setLinkQualities(links: ReadonlyMap<string, LinkQuality>): void {
    this.reception.setLinks(links);
  }

  /** The peer connections of this call: the own outgoing ones and each publisher's incoming ones. */
  statsSources(): { own: StatsSource[]; remote: Map<string, StatsSource[]> } {
    const own = [...this.media.localStreams.values()].map((stream) => stream.pc);
    const remote = new Map<string, StatsSource[]>();
    for (const record of this.remoteStreams.values()) {
      if (!record.pc) continue;
      const colon = record.id.indexOf(':');
      const publisher = colon < 0 ? record.id : record.id.slice(0, colon);
      remote.set(publisher, [...(remote.get(publisher) ?? []), record.pc]);
    }
    return { own, remote };
  }

  private publishParticipants(): void {
    const users = this.connection ? this.connection.users.entries() : [];
    this.reception.setPartySize(this.connection?.users.size ?? 1);
    this.reported = buildParticipants(users, this.remoteStreams.values());
    this.callbacks.onParticipants(this.reported);
  }
}
