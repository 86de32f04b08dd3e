import { describe, expect, it } from 'vitest';
import { MAX_QUEUED_CHUNKS, SystemAudioQueue } from './processor-core';

/** A chunk of `frames` stereo frames whose left sample is `tag + i` and right `-(tag + i)`. */
function chunk(frames: number, tag: number): Float32Array {
  const samples = new Float32Array(frames * 2);
  for (let i = 0; i < frames; i += 1) {
    samples[i * 2] = tag + i;
    samples[i * 2 + 1] = -(tag + i);
  }
  return samples;
}

function block(frames = 128, channels = 2): Float32Array[][] {
  return [Array.from({ length: channels }, () => new Float32Array(frames).fill(7))];
}

describe('SystemAudioQueue messages', () => {
  it.each([
    { name: 'channels other than 2', message: { samples: chunk(4, 0), channels: 1 } },
    { name: 'samples not a float array', message: { samples: [0, 0, 0, 0], channels: 2 } },
    { name: 'a 64-bit float array', message: { samples: new Float64Array(4), channels: 2 } },
    { name: 'no object', message: 'samples' },
    { name: 'null', message: null },
  ])('ignores $name', ({ message }) => {
    const queue = new SystemAudioQueue();
    queue.accept(message);
    expect(queue.chunks).toHaveLength(0);
  });

  it('keeps the newest 24 chunks of 25 that arrive before the first render block', () => {
    const queue = new SystemAudioQueue();
    for (let i = 0; i < 25; i += 1) queue.accept({ samples: chunk(10, i * 1000), channels: 2 });
    expect(queue.chunks).toHaveLength(MAX_QUEUED_CHUNKS);
    expect(queue.chunks[0]?.samples[0]).toBe(1000);
    const outputs = block(10);
    queue.render(outputs);
    expect(outputs[0]?.[0]?.[0]).toBe(1000);
  });
});

describe('SystemAudioQueue render blocks', () => {
  it('plays silence from an empty queue', () => {
    const outputs = block();
    new SystemAudioQueue().render(outputs);
    expect(outputs[0]?.every((channel) => channel.every((v) => v === 0))).toBe(true);
  });

  it('takes 100 frames from the first chunk and 28 from the second', () => {
    const queue = new SystemAudioQueue();
    queue.accept({ samples: chunk(100, 0), channels: 2 });
    queue.accept({ samples: chunk(100, 1000), channels: 2 });
    const outputs = block(128);
    queue.render(outputs);
    const [left, right] = outputs[0] as [Float32Array, Float32Array];
    expect(left[0]).toBe(0);
    expect(right[99]).toBe(-99);
    expect(left[100]).toBe(1000);
    expect(right[127]).toBe(-1027);
    expect(queue.chunks).toHaveLength(1);
    expect(queue.chunks[0]?.frame).toBe(28);
  });

  it('continues a partly played chunk in the next block and zero-fills the rest', () => {
    const queue = new SystemAudioQueue();
    queue.accept({ samples: chunk(150, 0), channels: 2 });
    queue.render(block(128));
    const outputs = block(128);
    queue.render(outputs);
    const [left] = outputs[0] as [Float32Array];
    expect(left[0]).toBe(128);
    expect(left[21]).toBe(149);
    expect(left[22]).toBe(0);
    expect(left[127]).toBe(0);
    expect(queue.chunks).toHaveLength(0);
  });

  it.each([
    { name: 'no output', outputs: [] as Float32Array[][] },
    { name: 'a mono output', outputs: block(128, 1) },
  ])('writes nothing and keeps the queue with $name', ({ outputs }) => {
    const queue = new SystemAudioQueue();
    queue.accept({ samples: chunk(10, 0), channels: 2 });
    queue.render(outputs);
    expect(queue.chunks[0]?.frame).toBe(0);
    for (const channel of outputs[0] ?? []) expect(channel[0]).toBe(7);
  });

  it('drops an empty chunk without stalling', () => {
    const queue = new SystemAudioQueue();
    queue.accept({ samples: new Float32Array(0), channels: 2 });
    queue.accept({ samples: chunk(2, 5), channels: 2 });
    const outputs = block(4);
    queue.render(outputs);
    expect(Array.from(outputs[0]?.[0] ?? [])).toEqual([5, 6, 0, 0]);
  });
});
