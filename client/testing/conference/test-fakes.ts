// Scripted stand-ins for the platform, for the unit tests beside this file: a server
// socket the test speaks for, peer connections whose every step the test can watch or
// fail, a hand-driven clock and a fixed random source.
import type { Clock, ConferenceEnvironment } from '../../conference/environment';
import { ServerConnection } from '../../conference/connection';

export class FakeClock implements Clock {
  time = 1_000_000;
  private timers = new Map<number, { handler: () => void; ms: number; next: number }>();
  private lastHandle = 0;

  now(): number {
    return this.time;
  }
  setInterval(handler: () => void, ms: number): unknown {
    this.lastHandle += 1;
    this.timers.set(this.lastHandle, { handler, ms, next: this.time + ms });
    return this.lastHandle;
  }
  clearInterval(handle: unknown): void {
    this.timers.delete(handle as number);
  }
  get running(): number {
    return this.timers.size;
  }
  /** Moves time forward, firing every tick that falls due on the way, in order. */
  advance(ms: number): void {
    const end = this.time + ms;
    for (;;) {
      let due: { handler: () => void; ms: number; next: number } | undefined;
      for (const timer of this.timers.values()) if (timer.next <= end && (!due || timer.next < due.next)) due = timer;
      if (!due) break;
      this.time = due.next;
      due.next += due.ms;
      due.handler();
    }
    this.time = end;
  }
}

export class FakeSocket {
  static instances: FakeSocket[] = [];
  readyState = 0;
  sent: Record<string, unknown>[] = [];
  closeCalls: [number | undefined, string | undefined][] = [];
  onopen: ((e: Event) => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  onclose: ((e: { code: number; reason: string }) => void) | null = null;

  constructor(readonly url: string) {
    FakeSocket.instances.push(this);
  }
  send(text: string): void {
    this.sent.push(JSON.parse(text) as Record<string, unknown>);
  }
  close(code?: number, reason?: string): void {
    this.closeCalls.push([code, reason]);
    this.readyState = 2;
  }
  // What the server does:
  open(): void {
    this.readyState = 1;
    this.onopen?.(new Event('open'));
  }
  receive(message: unknown): void {
    this.onmessage?.({ data: typeof message === 'string' ? message : JSON.stringify(message) });
  }
  closed(code = 1006, reason = ''): void {
    this.readyState = 3;
    this.onclose?.({ code, reason });
  }
  types(): unknown[] {
    return this.sent.map((m) => m.type);
  }
  last(type: string): Record<string, unknown> | undefined {
    return this.sent.filter((m) => m.type === type).at(-1);
  }
}

type Handler<E> = ((e: E) => void) | null;

export class FakePeerConnection {
  static instances: FakePeerConnection[] = [];
  static failNext = false;
  localDescription: RTCSessionDescriptionInit | null = null;
  remoteDescription: RTCSessionDescriptionInit | null = null;
  iceConnectionState = 'new';
  closed = false;
  offers = 0;
  offerOptions: (RTCOfferOptions | undefined)[] = [];
  added: RTCIceCandidateInit[] = [];
  restarts = 0;
  failRemote = false;
  failAnswer = false;
  failAddCandidate = false;
  onnegotiationneeded: Handler<Event> = null;
  onicecandidate: Handler<{ candidate: unknown }> = null;
  oniceconnectionstatechange: Handler<Event> = null;
  ontrack: Handler<{ track: unknown; transceiver: unknown; streams: unknown[] }> = null;

  constructor(readonly configuration?: RTCConfiguration) {
    if (FakePeerConnection.failNext) {
      FakePeerConnection.failNext = false;
      throw new Error('no more peer connections');
    }
    FakePeerConnection.instances.push(this);
  }
  async createOffer(options?: RTCOfferOptions): Promise<RTCSessionDescriptionInit> {
    this.offers += 1;
    this.offerOptions.push(options);
    return { type: 'offer', sdp: `offer ${this.offers}` };
  }
  async createAnswer(): Promise<RTCSessionDescriptionInit> {
    if (this.failAnswer) throw new Error('cannot answer');
    return { type: 'answer', sdp: 'answer sdp' };
  }
  async setLocalDescription(d: RTCSessionDescriptionInit): Promise<void> {
    this.localDescription = d;
  }
  async setRemoteDescription(d: RTCSessionDescriptionInit): Promise<void> {
    if (this.failRemote) throw new Error('bad remote description');
    this.remoteDescription = d;
  }
  async addIceCandidate(c: RTCIceCandidateInit): Promise<void> {
    if (this.failAddCandidate) throw new Error('bad candidate');
    this.added.push(c);
  }
  statsReport: Record<string, unknown>[] = [];
  async getStats(): Promise<Map<string, Record<string, unknown>>> {
    return new Map(this.statsReport.map((entry) => [String(entry.id), entry]));
  }
  restartIce(): void {
    this.restarts += 1;
  }
  close(): void {
    this.closed = true;
  }
  // What the media engine does:
  needNegotiation(): void {
    this.onnegotiationneeded?.(new Event('negotiationneeded'));
  }
  gather(candidate: RTCIceCandidateInit | null): void {
    this.onicecandidate?.({ candidate: candidate && { ...candidate, toJSON: () => candidate } });
  }
  iceState(state: string): void {
    this.iceConnectionState = state;
    this.oniceconnectionstatechange?.(new Event('iceconnectionstatechange'));
  }
  track(kind: string, streams: unknown[]): void {
    this.ontrack?.({ track: { kind }, transceiver: { kind }, streams });
  }
}

export function fakeMedia(...kinds: string[]): MediaStream {
  const tracks = kinds.map((kind) => ({ kind }));
  return { getTracks: () => tracks } as unknown as MediaStream;
}

/** Lets every pending promise step of a negotiation run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
}

export interface Rig {
  sc: ServerConnection;
  socket: FakeSocket;
  clock: FakeClock;
  logs: unknown[][];
  fetched: { url: string; init: RequestInit | undefined }[];
  respond: (response: Response | Error) => void;
  pcs: FakePeerConnection[];
}

/** A connection wired to fakes; `connected` goes through the handshake first. */
export function rig(options: { connected?: boolean; randomByte?: number } = {}): Rig {
  FakeSocket.instances = [];
  FakePeerConnection.instances = [];
  FakePeerConnection.failNext = false;
  const clock = new FakeClock();
  const logs: unknown[][] = [];
  const fetched: Rig['fetched'] = [];
  let answer: Response | Error = new Response(null, { status: 204 });
  let counter = 0;
  const env: Partial<ConferenceEnvironment> = {
    WebSocket: FakeSocket as unknown as ConferenceEnvironment['WebSocket'],
    RTCPeerConnection: FakePeerConnection as unknown as ConferenceEnvironment['RTCPeerConnection'],
    clock,
    random: (bytes) => {
      // Distinct ids by default; a fixed byte makes every id the same.
      counter += 1;
      bytes.fill(options.randomByte ?? counter);
    },
    log: (...parts) => logs.push(parts),
    fetch: async (url, init) => {
      fetched.push({ url: String(url), init });
      if (answer instanceof Error) throw answer;
      return answer;
    },
  };
  const sc = new ServerConnection(env);
  sc.connect('wss://conference.test/ws');
  const socket = FakeSocket.instances[0]!;
  if (options.connected ?? true) {
    socket.open();
    socket.receive({ type: 'handshake', version: ['2'] });
  }
  return {
    sc,
    socket,
    clock,
    logs,
    fetched,
    respond: (r) => {
      answer = r;
    },
    pcs: FakePeerConnection.instances,
  };
}

export function logged(logs: unknown[][], text: string): boolean {
  return logs.some((parts) => parts.some((p) => String(p).includes(text)));
}
