import type { ConnectionCore } from './core';
import type { LogSink, Clock } from './environment';
import { ConferenceError } from './errors';
import { recomputeUserStreams } from './users';

export interface StreamInit {
  sc: ConnectionCore<Stream>;
  id: string;
  localId: string;
  up: boolean;
  pc: RTCPeerConnection;
}

/**
 * One media stream between the client and the conference server, carried by a peer
 * connection of its own: "up" when the client sends it (the client offers), "down"
 * when the server sends another user's media (the server offers).
 */
export class Stream {
  sc: ConnectionCore<Stream> | null;
  readonly id: string;
  localId: string;
  readonly up: boolean;
  source: string | null = null;
  username: string | null = null;
  readonly pc: RTCPeerConnection;
  stream: MediaStream | null = null;
  label: string | null = null;
  replace: string | null = null;
  localDescriptionSent = false;
  localIceCandidates: RTCIceCandidateInit[] = [];
  remoteIceCandidates: RTCIceCandidateInit[] = [];
  stats: Record<string, Record<string, number>> = {};
  statsHandler: unknown = null;
  userdata: Record<string, unknown> = {};

  onclose: ((this: Stream, replace: boolean) => void) | null = null;
  onerror: ((this: Stream, error: unknown) => void) | null = null;
  onnegotiationcompleted: ((this: Stream) => void) | null = null;
  ondowntrack:
    ((this: Stream, track: MediaStreamTrack, transceiver: RTCRtpTransceiver, stream: MediaStream) => void) | null =
    null;
  onstatus: ((this: Stream, state: RTCIceConnectionState) => void) | null = null;
  onstats: ((this: Stream, stats: Record<string, Record<string, number>>) => void) | null = null;

  // Kept apart from sc, which is forgotten once the stream is closed.
  private readonly log: LogSink;
  private readonly clock: Clock;

  constructor(init: StreamInit) {
    this.sc = init.sc;
    this.id = init.id;
    this.localId = init.localId;
    this.up = init.up;
    this.pc = init.pc;
    this.log = init.sc.log;
    this.clock = init.sc.env.clock;
  }

  /** Records the media of an up stream; the peer connection is the caller's business. */
  setStream(stream: MediaStream | null): void {
    this.stream = stream;
    const sc = this.sc;
    if (sc && recomputeUserStreams(sc, sc.id)) sc.onuser?.call(sc, sc.id, 'change');
  }

  close(replace = false): void {
    const sc = this.sc;
    if (!sc) {
      this.log('Closing closed stream', this.id);
      return;
    }
    this.stopStats();
    this.pc.close();
    if (this.up && !replace && this.localDescriptionSent) {
      try {
        sc.send({ type: 'close', id: this.id });
      } catch {
        // The server forgets the stream with the socket anyway.
      }
    }
    const table = this.up ? sc.up : sc.down;
    if (table.get(this.id) === this) table.delete(this.id);
    else this.log('Closing unknown stream', this.id);
    const owner = (this.up ? sc.id : this.source) ?? '';
    if (recomputeUserStreams(sc, owner)) sc.onuser?.call(sc, owner, 'change');
    this.onclose?.call(this, replace);
    this.sc = null;
  }

  /** Asks the server to stop sending a down stream; it stays until the server's "close". */
  abort(): void {
    if (this.up) throw new ConferenceError('Abort called on an up stream');
    this.connection().send({ type: 'abort', id: this.id });
  }

  /** Makes and sends an offer for an up stream; failures are the caller's to log. */
  async negotiate(restartIce = false): Promise<void> {
    if (!this.up) throw new ConferenceError('not an up stream');
    const offer = await this.pc.createOffer(restartIce ? { iceRestart: true } : undefined);
    if (!offer) throw new ConferenceError("Didn't create offer");
    await this.pc.setLocalDescription(offer);
    this.connection().send({
      type: 'offer',
      source: this.connection().id,
      username: this.connection().username,
      kind: this.localDescriptionSent ? 'renegotiate' : '',
      id: this.id,
      replace: this.replace,
      label: this.label,
      sdp: this.pc.localDescription?.sdp ?? offer.sdp,
    });
    this.localDescriptionSent = true;
    this.replace = null;
    this.flushLocalIceCandidates();
  }

  /** Returns at once; the renegotiation that follows runs on its own. */
  restartIce(): void {
    if (!this.up) {
      this.connection().send({ type: 'renegotiate', id: this.id });
      return;
    }
    if (typeof this.pc.restartIce === 'function') {
      try {
        // The engine now asks for a negotiation, whose offer carries new ICE credentials.
        this.pc.restartIce();
        return;
      } catch (error) {
        this.log('restartIce failed', error);
      }
    }
    this.negotiate(true).catch((error: unknown) => this.log('Negotiation failed', error));
  }

  gotLocalIce(candidate: RTCIceCandidateInit): void {
    if (!this.localDescriptionSent) {
      this.localIceCandidates.push(candidate);
      return;
    }
    this.connection().send({ type: 'ice', id: this.id, candidate });
  }

  flushLocalIceCandidates(): void {
    const candidates = this.localIceCandidates;
    this.localIceCandidates = [];
    for (const candidate of candidates) {
      try {
        this.connection().send({ type: 'ice', id: this.id, candidate });
      } catch (error) {
        this.log('Could not send a buffered ICE candidate', error);
      }
    }
  }

  async flushRemoteIceCandidates(): Promise<void> {
    const candidates = this.remoteIceCandidates;
    this.remoteIceCandidates = [];
    await Promise.all(candidates.map((candidate) => this.addRemoteCandidate(candidate)));
  }

  addRemoteCandidate(candidate: RTCIceCandidateInit): Promise<void> {
    return this.pc
      .addIceCandidate(candidate)
      .catch((error: unknown) => this.log('Could not add an ICE candidate', error));
  }

  /** Chooses the track kinds of one down stream (unused by the call engine). */
  request(what: string[]): void {
    this.connection().send({ type: 'requestStream', id: this.id, request: what });
  }

  /** Periodic statistics for onstats; 0 stops them (unused by the call engine). */
  setStatsInterval(ms: number): void {
    this.stopStats();
    if (ms <= 0) return;
    this.statsHandler = this.clock.setInterval(() => {
      this.updateStats().catch((error: unknown) => this.log('Could not read statistics', error));
    }, ms);
  }

  /** Sent bit rates of an up stream, received audio energy of a down stream. */
  async updateStats(): Promise<void> {
    const old = this.stats;
    const stats: Record<string, Record<string, number>> = {};
    const report = await this.pc.getStats();
    report.forEach((entry: Record<string, unknown>) => {
      const id = String(entry.id);
      const timestamp = Number(entry.timestamp);
      if (this.up && entry.type === 'outbound-rtp') {
        const bytesSent = Number(entry.bytesSent);
        const before = old[id];
        const rate =
          before && timestamp > (before.timestamp ?? 0)
            ? ((bytesSent - (before.bytesSent ?? 0)) * 8000) / (timestamp - (before.timestamp ?? 0))
            : 0;
        stats[id] = { timestamp, bytesSent, rate };
      } else if (!this.up && entry.type === 'inbound-rtp' && entry.kind === 'audio') {
        stats[id] = { timestamp, totalAudioEnergy: Number(entry.totalAudioEnergy ?? 0) };
      }
    });
    this.stats = stats;
    this.onstats?.call(this, stats);
  }

  private stopStats(): void {
    if (this.statsHandler === null) return;
    this.clock.clearInterval(this.statsHandler);
    this.statsHandler = null;
  }

  private connection(): ConnectionCore<Stream> {
    if (!this.sc) throw new ConferenceError('Stream is closed');
    return this.sc;
  }
}
