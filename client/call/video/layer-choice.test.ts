import { describe, expect, it } from 'vitest';
import { chooseLayer, CROWDED_PARTY, type LayerInputs } from './layer-choice';

const HD = { width: 1280, height: 720 };
const base: LayerInputs = { tile: null, full: HD, partySize: 2, link: 'good', screen: false };

describe('chooseLayer', () => {
  // The low layer of 1280×720 is 640×360: it fits any tile up to that in device pixels.
  it.each([
    { case: 'small tile', tile: { width: 320, height: 180 }, want: 'low' },
    { case: 'tile exactly the low layer', tile: { width: 640, height: 360 }, want: 'low' },
    { case: 'one pixel wider than the low layer', tile: { width: 641, height: 360 }, want: 'full' },
    { case: 'one pixel taller than the low layer', tile: { width: 400, height: 361 }, want: 'full' },
    { case: 'single large tile', tile: { width: 1600, height: 900 }, want: 'full' },
    { case: 'tile larger than even the full layer', tile: { width: 2560, height: 1440 }, want: 'full' },
    { case: 'video on no tile', tile: null, want: 'low' },
  ] as const)('good link, $case → $want', ({ tile, want }) => {
    expect(chooseLayer({ ...base, tile })).toBe(want);
  });

  it.each([
    {
      case: 'a 640×480 camera, tile 320×240',
      full: { width: 640, height: 480 },
      tile: { width: 320, height: 240 },
      want: 'low',
    },
    {
      case: 'a 640×480 camera, tile 400×300',
      full: { width: 640, height: 480 },
      tile: { width: 400, height: 300 },
      want: 'full',
    },
    {
      case: 'an odd-sized camera rounds its low layer down',
      full: { width: 1281, height: 721 },
      tile: { width: 641, height: 360 },
      want: 'full',
    },
  ] as const)('the full layer sets the low one: $case → $want', ({ full, tile, want }) => {
    expect(chooseLayer({ ...base, full, tile })).toBe(want);
  });

  const large = { width: 1600, height: 900 };
  it.each([
    { link: 'poor', party: 2, want: 'low' },
    { link: 'poor', party: 8, want: 'low' },
    { link: 'fair', party: CROWDED_PARTY - 1, want: 'full' },
    { link: 'fair', party: CROWDED_PARTY, want: 'low' },
    { link: 'good', party: 12, want: 'full' },
    { link: null, party: 12, want: 'full' },
  ] as const)('large tile, $link link, $party people → $want', ({ link, party, want }) => {
    expect(chooseLayer({ ...base, tile: large, link, partySize: party })).toBe(want);
  });

  it.each([
    { tile: { width: 100, height: 60 }, link: 'poor', party: 12 },
    { tile: null, link: 'fair', party: 8 },
  ] as const)('a screen share is always full ($link link, $party people)', ({ tile, link, party }) => {
    expect(chooseLayer({ ...base, screen: true, tile, link, partySize: party })).toBe('full');
  });
});
