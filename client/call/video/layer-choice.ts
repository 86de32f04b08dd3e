// Which simulcast layer of a remote video a tile needs. The camera is sent as a full layer
// and a low one at half its width and height (session/simulcast.ts); the low layer is
// asked for whenever it still covers the tile, so the picture never shows fewer pixels
// than the tile has while the full layer would give them.

import type { LinkQuality } from '../quality/link-quality';
import { LOW_LAYER_SCALE } from '../session/simulcast';

export type VideoLayer = 'low' | 'full';

export interface PixelSize {
  width: number;
  height: number;
}

/** The size a camera is captured at unless its frames said otherwise (media/devices.ts). */
export const DEFAULT_FULL_SIZE: PixelSize = { width: 1280, height: 720 };

/** From this many people in the call, a middling link takes the low layer everywhere. */
export const CROWDED_PARTY = 5;

export interface LayerInputs {
  /** The tile in device pixels; null when the video is on no tile (nothing shows it). */
  tile: PixelSize | null;
  /** The publisher's full layer. */
  full: PixelSize;
  /** Everybody in the call, the user included. */
  partySize: number;
  /** The link of the publisher's media as last measured; null before a measure. */
  link: LinkQuality | null;
  screen: boolean;
}

export function lowLayerSize(full: PixelSize): PixelSize {
  return { width: Math.floor(full.width / LOW_LAYER_SCALE), height: Math.floor(full.height / LOW_LAYER_SCALE) };
}

// Decision: a poor link takes the low layer even where it shows fewer pixels than the tile
// (a sharp picture that stalls is worse than a soft one that moves), and so does a fair
// link in a crowded call, where the full layers of everyone add up. A good link always
// gets a picture that fits. Screen shares are sent as one full layer: text must stay
// readable, so they are always asked for in full.
export function chooseLayer(inputs: LayerInputs): VideoLayer {
  if (inputs.screen) return 'full';
  if (inputs.link === 'poor') return 'low';
  if (inputs.link === 'fair' && inputs.partySize >= CROWDED_PARTY) return 'low';
  if (inputs.tile === null) return 'low';
  const low = lowLayerSize(inputs.full);
  return low.width >= inputs.tile.width && low.height >= inputs.tile.height ? 'low' : 'full';
}
