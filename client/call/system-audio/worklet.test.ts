import { afterEach, describe, expect, it, vi } from 'vitest';

// The worklet file runs in the audio worklet scope; give it just enough of that scope.
describe('worklet entry', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('registers TamsellSystemAudio as "tamsell-system-audio" and plays posted chunks', async () => {
    const registered = new Map<
      string,
      new () => {
        port: { onmessage: (e: { data: unknown }) => void };
        process(i: unknown[], o: Float32Array[][]): boolean;
      }
    >();
    vi.stubGlobal(
      'AudioWorkletProcessor',
      class {
        port = { onmessage: null as unknown };
      },
    );
    vi.stubGlobal('registerProcessor', (name: string, ctor: never) => registered.set(name, ctor));
    await import('./worklet');
    const Processor = registered.get('tamsell-system-audio');
    expect(Processor?.name).toBe('TamsellSystemAudio');
    const processor = new (Processor as NonNullable<typeof Processor>)();
    processor.port.onmessage({ data: { samples: new Float32Array([0.5, -0.5]), channels: 2 } });
    const outputs = [[new Float32Array(2), new Float32Array(2)]];
    expect(processor.process([], outputs)).toBe(true);
    expect(Array.from(outputs[0]?.[0] ?? [])).toEqual([0.5, 0]);
    expect(Array.from(outputs[0]?.[1] ?? [])).toEqual([-0.5, 0]);
  });
});
