// What the user publishes in a call (camera, shared screen) and the outgoing streams that
// carry it on the current connection.
import type { Clock, Log } from '../ports';
import type { ConferenceConnection, ConferenceStream } from './conference-ports';
import { CallError } from '../outcome';
import { addCameraVideo, type LowLayerHold } from './simulcast';

export interface PublishedMedia {
  media: MediaStream;
  label: string;
}

export interface OutgoingMediaDeps {
  clock: Clock;
  log: Log;
  createMediaStream(tracks: MediaStreamTrack[]): MediaStream;
  /** The connection is still the session's and the session runs. */
  isLive(connection: ConferenceConnection): boolean;
}

export const REPUBLISH_DELAY_MS = 3000;
const CAMERA_LABEL = 'camera';
export const MAX_REPUBLISH_ATTEMPTS = 3;

export class OutgoingMedia {
  /** Outgoing streams on the current connection, by local id. */
  readonly localStreams = new Map<string, ConferenceStream>();
  /** What the application wants published; survives reconnections. */
  readonly mediaStreams = new Map<string, PublishedMedia>();
  private joinedConnection: ConferenceConnection | null = null;
  private readonly republishTimers = new Map<string, unknown>();
  private readonly republishAttempts = new Map<string, number>();
  /** Senders that removeTrack left without a track, with the kind they carried. */
  private readonly emptied = new WeakMap<object, string>();
  /**
   * An operator took "present" away on the joined connection: the server closed every
   * outgoing stream and would refuse each offer, so nothing is sent until it is given back.
   */
  private presentTaken = false;
  /** Camera streams whose low layer still waits for the server to have the full one. */
  private readonly lowLayerHolds = new Map<string, LowLayerHold>();

  constructor(private readonly deps: OutgoingMediaDeps) {}

  outgoing(): IterableIterator<ConferenceStream> {
    return this.localStreams.values();
  }

  // Decision: the first negotiation of a stream waits for the join. Before it the socket
  // may not be open yet (joinRoom publishes right after connect), and an offer sent then
  // is lost with nothing to resend it; the media is only recorded, and the join below
  // makes the stream, so every offer goes out on a joined connection.
  async publish(
    connection: ConferenceConnection | null,
    localId: string,
    media: MediaStream,
    label: string,
  ): Promise<void> {
    if (!connection) throw new CallError('no-connection', `publish ${localId}: the call has no connection`);
    this.mediaStreams.set(localId, { media, label });
    if (connection === this.joinedConnection && !this.presentTaken) this.sendOn(connection, localId, media, label);
  }

  /** The server admitted the client: publish everything wanted, in order. */
  joined(connection: ConferenceConnection): void {
    this.joinedConnection = connection;
    this.presentTaken = false;
    this.republishAttempts.clear();
    for (const [localId, { media, label }] of this.mediaStreams) {
      try {
        this.sendOn(connection, localId, media, label);
      } catch (failure) {
        this.deps.log('Unable to publish', localId, failure);
      }
    }
  }

  unpublish(localId: string): void {
    this.mediaStreams.delete(localId);
    this.cancelRepublish(localId);
    this.republishAttempts.delete(localId);
    this.cancelLowLayerHold(localId);
    const stream = this.localStreams.get(localId);
    if (!stream) return;
    // Out of the table first, so its close is not taken for the server's abort.
    this.localStreams.delete(localId);
    stream.close();
  }

  async replaceTrack(localId: string, track: MediaStreamTrack): Promise<MediaStream> {
    const record = this.mediaStreams.get(localId);
    if (!record) throw streamClosed(localId);
    const stream = this.localStreams.get(localId);
    // Swapping the sender's track keeps the negotiated session: no new offer. A sender left
    // empty by removeTrack takes the track back the same way.
    const sender =
      stream?.pc.getSenders().find((s) => s.track?.kind === track.kind) ??
      stream?.pc.getSenders().find((s) => s.track === null && this.emptied.get(s) === track.kind);
    if (sender) {
      await sender.replaceTrack(track);
      // Unpublished (the call left) while the sender switched: the caller must release
      // the track, it belongs to no call any more.
      if (this.mediaStreams.get(localId) !== record) throw streamClosed(localId);
    }
    // Read only now: a switch of the other kind may have finished during the wait, and
    // building on the tracks seen before it would bring back a track it already stopped
    // and leave its new one running outside every stream.
    const old = record.media.getTracks().find((t) => t.kind === track.kind);
    const media = this.deps.createMediaStream([
      ...record.media.getTracks().filter((t) => t.kind !== track.kind),
      track,
    ]);
    if (stream) {
      if (!sender) this.addTrack(localId, stream, track, media, record.label);
      stream.setStream(media);
    }
    record.media = media;
    if (old && old !== track) old.stop();
    return media;
  }

  /**
   * Takes the track of one kind out of what is sent: the sender keeps its place with no
   * track (the others see no frames at all, never black ones), so turning it on again is a
   * replaceTrack without a new offer. The track itself is stopped.
   */
  async removeTrack(localId: string, kind: 'audio' | 'video'): Promise<MediaStream> {
    const record = this.mediaStreams.get(localId);
    if (!record) throw streamClosed(localId);
    const stream = this.localStreams.get(localId);
    const sender = stream?.pc.getSenders().find((s) => s.track?.kind === kind);
    if (sender) {
      await sender.replaceTrack(null);
      this.emptied.set(sender, kind);
    }
    if (this.mediaStreams.get(localId) !== record) throw streamClosed(localId);
    const removed = record.media.getTracks().filter((t) => t.kind === kind);
    const media = this.deps.createMediaStream(record.media.getTracks().filter((t) => t.kind !== kind));
    stream?.setStream(media);
    record.media = media;
    for (const track of removed) track.stop();
    return media;
  }

  /**
   * The joined connection's permissions changed: without "present" nothing is offered (not
   * even a republication of the streams the server closes now); with it back, everything
   * wanted is published again, as after a join.
   */
  presentAllowed(connection: ConferenceConnection, allowed: boolean): void {
    if (connection !== this.joinedConnection || allowed !== this.presentTaken) return;
    if (allowed) {
      this.joined(connection);
      return;
    }
    this.presentTaken = true;
    this.cancelAllRepublish();
  }

  /** The connection closed: its streams are gone; what is wanted stays for the next join. */
  connectionClosed(): void {
    this.joinedConnection = null;
    this.localStreams.clear();
    this.cancelAllRepublish();
    for (const localId of [...this.lowLayerHolds.keys()]) this.cancelLowLayerHold(localId);
  }

  shutDown(): void {
    for (const localId of [...this.localStreams.keys()]) this.unpublish(localId);
    this.mediaStreams.clear();
    this.joinedConnection = null;
    this.cancelAllRepublish();
  }

  private sendOn(connection: ConferenceConnection, localId: string, media: MediaStream, label: string): void {
    let stream = this.localStreams.get(localId);
    if (!stream) {
      stream = connection.newUpStream(localId);
      stream.label = label;
      stream.onerror = (error) => this.deps.log('Galene stream:', error);
      this.watchUpStream(connection, localId, stream);
      this.localStreams.set(localId, stream);
    }
    stream.setStream(media);
    const carried = new Set(stream.pc.getSenders().map((sender) => sender.track));
    // Adding tracks makes the media engine ask for a negotiation, which sends the offer.
    for (const track of media.getTracks()) {
      if (!carried.has(track)) this.addTrack(localId, stream, track, media, label);
    }
  }

  private addTrack(
    localId: string,
    stream: ConferenceStream,
    track: MediaStreamTrack,
    media: MediaStream,
    label: string,
  ): void {
    if (label !== CAMERA_LABEL || track.kind !== 'video') {
      stream.pc.addTrack(track, media);
      return;
    }
    this.cancelLowLayerHold(localId);
    const hold = addCameraVideo(stream.pc, track, media, this.deps);
    if (hold) this.lowLayerHolds.set(localId, hold);
  }

  private cancelLowLayerHold(localId: string): void {
    this.lowLayerHolds.get(localId)?.cancel();
    this.lowLayerHolds.delete(localId);
  }

  // Decision: an outgoing stream that the conference client closed on its own (the
  // server's "abort", an answer that could not be set) leaves the table and is published
  // again after REPUBLISH_DELAY_MS, at most MAX_REPUBLISH_ATTEMPTS times per connection,
  // so a transient refusal heals without user action and a lasting one cannot loop.
  private watchUpStream(connection: ConferenceConnection, localId: string, stream: ConferenceStream): void {
    stream.onclose = (replace) => {
      if (replace || this.localStreams.get(localId) !== stream || !this.deps.isLive(connection)) return;
      this.localStreams.delete(localId);
      if (this.presentTaken) return;
      this.cancelLowLayerHold(localId);
      const attempts = (this.republishAttempts.get(localId) ?? 0) + 1;
      if (attempts > MAX_REPUBLISH_ATTEMPTS) {
        this.deps.log('Galene stream: not publishing again', localId);
        return;
      }
      this.republishAttempts.set(localId, attempts);
      this.cancelRepublish(localId);
      const timer = this.deps.clock.setTimeout(() => {
        this.republishTimers.delete(localId);
        const record = this.mediaStreams.get(localId);
        if (!record || connection !== this.joinedConnection || this.localStreams.has(localId)) return;
        if (!this.deps.isLive(connection)) return;
        try {
          this.sendOn(connection, localId, record.media, record.label);
        } catch (failure) {
          this.deps.log('Unable to publish', localId, failure);
        }
      }, REPUBLISH_DELAY_MS);
      this.republishTimers.set(localId, timer);
    };
  }

  private cancelRepublish(localId: string): void {
    const timer = this.republishTimers.get(localId);
    if (timer === undefined) return;
    this.deps.clock.clearTimeout(timer);
    this.republishTimers.delete(localId);
  }

  private cancelAllRepublish(): void {
    for (const localId of [...this.republishTimers.keys()]) this.cancelRepublish(localId);
  }
}

function streamClosed(localId: string): CallError {
  return new CallError('stream-closed', `the outgoing stream ${localId} is no longer published`);
}
