// An audio graph for tests in Node and happy-dom, which have no Web Audio: nodes that record
// their connections, gains that hold a value, analysers whose level is set per stream.
import { vi } from 'vitest';

export class FakeNode {
  readonly targets: unknown[] = [];
  connect = vi.fn((target: unknown) => {
    this.targets.push(target);
  });
  disconnect = vi.fn(() => {
    this.targets.length = 0;
  });
}

export class FakeAnalyser extends FakeNode {
  fftSize = 2048;
  constructor(private readonly level: () => number) {
    super();
  }
  /** A square wave whose RMS is the stream's level. */
  getFloatTimeDomainData(out: Float32Array): void {
    const level = this.level();
    for (let i = 0; i < out.length; i++) out[i] = i % 2 === 0 ? level : -level;
  }
}

export class FakeSource extends FakeNode {
  constructor(readonly stream: object) {
    super();
  }
}

export class FakeGain extends FakeNode {
  readonly gain = {
    value: 1,
    setValueAtTime: vi.fn(),
    linearRampToValueAtTime: vi.fn(),
    exponentialRampToValueAtTime: vi.fn(),
  };
}

export class FakeOscillator extends FakeNode {
  type = 'sine';
  readonly frequency = { value: 440 };
  onended: (() => void) | null = null;
  readonly start = vi.fn();
  readonly stop = vi.fn();
}

/** An audio context whose sources read their level from the map, by stream. */
export class FakeAudioContext {
  readonly destination = new FakeNode();
  readonly gains: FakeGain[] = [];
  readonly sources: FakeSource[] = [];
  readonly oscillators: FakeOscillator[] = [];
  currentTime = 0;
  state: 'running' | 'suspended' | 'closed' = 'running';
  onstatechange: (() => void) | null = null;
  readonly close = vi.fn(async () => undefined);
  readonly resume = vi.fn(async () => undefined);
  /** The page holds the sound back, or lets it go. */
  setState(state: 'running' | 'suspended'): void {
    this.state = state;
    this.onstatechange?.();
  }
  private current: FakeSource | null = null;
  /** The output device chosen with setSinkId ("" the default), as Chromium 110+ offers it. */
  sinkId = '';
  readonly setSinkId = vi.fn(async (sinkId: string) => {
    this.sinkId = sinkId;
  });
  constructor(readonly levels: Map<object, number>) {}
  createMediaStreamSource(stream: object): FakeSource {
    this.current = new FakeSource(stream);
    this.sources.push(this.current);
    return this.current;
  }
  createAnalyser(): FakeAnalyser {
    const stream = this.current?.stream;
    return new FakeAnalyser(() => (stream ? (this.levels.get(stream) ?? 0) : 0));
  }
  createOscillator(): FakeOscillator {
    const oscillator = new FakeOscillator();
    this.oscillators.push(oscillator);
    return oscillator;
  }
  createGain(): FakeGain {
    const gain = new FakeGain();
    this.gains.push(gain);
    return gain;
  }
}
