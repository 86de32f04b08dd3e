// Media objects for tests in Node, which has no media engine: tracks that can end and be
// stopped, streams that hold them, and peer connections whose senders carry them.
import { vi } from 'vitest';

export class FakeTrack extends EventTarget {
  enabled = true;
  readyState: 'live' | 'ended' = 'live';
  readonly stop = vi.fn(() => {
    this.readyState = 'ended';
  });
  constructor(
    readonly kind: 'audio' | 'video',
    readonly label: string = kind,
    private readonly settings: Record<string, unknown> = {},
  ) {
    super();
  }
  getSettings(): Record<string, unknown> {
    return this.settings;
  }
  /** A second track on the same source: stopping one leaves the other live. */
  clone(): FakeTrack {
    const copy = new FakeTrack(this.kind, this.label, this.settings);
    this.clones.push(copy);
    return copy;
  }
  readonly clones: FakeTrack[] = [];
  /** The source went away (the remote side or the platform ended it). */
  end(): void {
    this.readyState = 'ended';
    this.dispatchEvent(new Event('ended'));
  }
}

export class FakeMediaStream {
  readonly tracks: FakeTrack[];
  constructor(tracks: FakeTrack[] = []) {
    this.tracks = [...tracks];
  }
  getTracks(): FakeTrack[] {
    return [...this.tracks];
  }
  getAudioTracks(): FakeTrack[] {
    return this.tracks.filter((t) => t.kind === 'audio');
  }
  getVideoTracks(): FakeTrack[] {
    return this.tracks.filter((t) => t.kind === 'video');
  }
  removeTrack(track: FakeTrack): void {
    const at = this.tracks.indexOf(track);
    if (at >= 0) this.tracks.splice(at, 1);
  }
  addTrack(track: FakeTrack): void {
    this.tracks.push(track);
  }
}

export const asStream = (s: FakeMediaStream) => s as unknown as MediaStream;
export const asTrack = (t: FakeTrack) => t as unknown as MediaStreamTrack;
export const createFakeMediaStream = (tracks: MediaStreamTrack[]) =>
  new FakeMediaStream(tracks as unknown as FakeTrack[]) as unknown as MediaStream;

export class FakeSender {
  constructor(
    public track: FakeTrack | null,
    readonly encodings: RTCRtpEncodingParameters[] = [{}],
  ) {}
  getParameters(): { encodings: RTCRtpEncodingParameters[] } {
    return { encodings: this.encodings.map((e) => ({ ...e })) };
  }
  /** What the engine applied: the encodings change only through this, as in a browser. */
  readonly setParameters = vi.fn(async (parameters: { encodings: RTCRtpEncodingParameters[] }) => {
    this.encodings.splice(0, this.encodings.length, ...parameters.encodings.map((e) => ({ ...e })));
  });
  /** The statistics getStats answers with: an empty report until a test sets entries. */
  stats: Record<string, unknown>[] = [];
  readonly getStats = vi.fn(async () => new Map(this.stats.map((s, i) => [String(s.id ?? i), s])));
  readonly replaceTrack = vi.fn(async (track: FakeTrack | null) => {
    this.track = track;
  });
}

export class FakePeerConnection {
  readonly senders: FakeSender[] = [];
  /** Each addTrack is a renegotiation (a new offer) in the real media engine. */
  readonly addTrack = vi.fn((track: FakeTrack, _stream: unknown) => {
    const sender = new FakeSender(track);
    this.senders.push(sender);
    this.added.push(track);
    return sender;
  });
  /** Every track added, by addTrack or addTransceiver, in order: each is a new offer. */
  readonly added: FakeTrack[] = [];
  /** How many of the asked encodings the fake engine keeps (a number), or what it throws. */
  simulcast: number | Error = Infinity;
  readonly addTransceiver = vi.fn((track: FakeTrack, init: RTCRtpTransceiverInit) => {
    if (this.simulcast instanceof Error) throw this.simulcast;
    const sender = new FakeSender(track, (init.sendEncodings ?? [{}]).slice(0, this.simulcast));
    this.senders.push(sender);
    this.added.push(track);
    return { sender };
  });
  readonly restartIce = vi.fn();
  signalingState: RTCSignalingState = 'stable';
  configuration: RTCConfiguration;
  constructor(configuration: RTCConfiguration = {}) {
    this.configuration = configuration;
  }
  getSenders(): FakeSender[] {
    return [...this.senders];
  }
  getConfiguration(): RTCConfiguration {
    return this.configuration;
  }
  setConfiguration(configuration: RTCConfiguration): void {
    this.configuration = configuration;
  }
}
