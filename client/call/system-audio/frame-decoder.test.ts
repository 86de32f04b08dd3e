import { describe, expect, it } from 'vitest';
import { decodeSystemAudioFrame } from './frame-decoder';

describe('decodeSystemAudioFrame', () => {
  it.each([
    { name: 'one stereo frame', bytes: [0x00, 0x80, 0xff, 0x7f], samples: [-1, 32767 / 32768] },
    { name: 'silence', bytes: [0x00, 0x00, 0x00, 0x00], samples: [0, 0] },
    { name: 'small values keep their sign', bytes: [0x01, 0x00, 0xff, 0xff], samples: [1 / 32768, -1 / 32768] },
    {
      name: 'a partial frame at the end is dropped',
      bytes: [0x00, 0x40, 0x00, 0xc0, 0x12, 0x34, 0x56],
      samples: [0.5, -0.5],
    },
    {
      name: 'two frames stay interleaved',
      bytes: [0, 0x10, 0, 0x20, 0, 0x30, 0, 0x40],
      samples: [0.125, 0.25, 0.375, 0.5],
    },
  ])('$name', ({ bytes, samples }) => {
    const decoded = decodeSystemAudioFrame(bytes);
    expect(decoded).toBeInstanceOf(Float32Array);
    expect(Array.from(decoded ?? [])).toEqual(samples);
  });

  it.each([[[]], [[0x00]], [[0x00, 0x80, 0x00]]])('ignores a payload shorter than one frame: %j', (bytes) => {
    expect(decodeSystemAudioFrame(bytes)).toBeNull();
  });

  it('accepts a byte array as well as a JSON number list', () => {
    expect(Array.from(decodeSystemAudioFrame(new Uint8Array([0x00, 0x80, 0x00, 0x00])) ?? [])).toEqual([-1, 0]);
  });
});
