// Tile-sized reception: asks the server, per incoming stream, for the video layer its tile
// needs (layer-choice.ts), again whenever the layout, the party or a link changes. Changes
// are gathered for a short while so that a layout in motion (a window being resized, a
// share starting) sends one request per stream, not one per frame. The server keeps
// forwarding the old layer until the new one starts a key frame, so a switch shows no
// stall.
import type { Clock } from '../ports';
import type { LinkQuality } from '../quality/link-quality';
import { chooseLayer, DEFAULT_FULL_SIZE, type PixelSize, type VideoLayer } from './layer-choice';
import { LOW_LAYER_SCALE } from '../session/simulcast';

export const RECEPTION_DEBOUNCE_MS = 300;
const SCREEN_LABEL = 'screenshare';

export interface RequestableStream {
  request(what: string[]): void;
}

interface Received {
  stream: RequestableStream;
  publisher: string;
  screen: boolean;
  asked: VideoLayer | null;
  full: PixelSize;
}

/** A tile as the call view measures it: its size and, once playing, the frame it shows. */
export interface TileReport {
  tile: PixelSize | null;
  frame?: PixelSize | null;
}

export class LayerReception {
  private readonly streams = new Map<string, Received>();
  private readonly tiles = new Map<string, PixelSize | null>();
  private readonly links = new Map<string, LinkQuality>();
  private partySize = 1;
  private timer: unknown = null;

  constructor(
    private readonly clock: Clock,
    private readonly log: (...parts: unknown[]) => void = (...parts) => console.warn(...parts),
  ) {}

  /** An incoming stream under its key (publisher id, a colon, the label). */
  add(key: string, publisher: string, label: string | null, stream: RequestableStream): void {
    const old = this.streams.get(key);
    // Each track of a stream reports it: the second one changes nothing.
    if (old?.stream === stream) return;
    this.streams.set(key, {
      stream,
      publisher,
      screen: label === SCREEN_LABEL,
      asked: null,
      full: old?.full ?? DEFAULT_FULL_SIZE,
    });
    this.schedule();
  }

  remove(key: string): void {
    this.streams.delete(key);
  }

  /** The tile showing a stream's video changed size, went away (null) or played a frame. */
  setTile(key: string, report: TileReport): void {
    this.tiles.set(key, report.tile);
    const received = this.streams.get(key);
    if (received && report.frame && report.frame.width > 0 && report.frame.height > 0) {
      // A frame of the low layer tells the full layer's size too.
      const scale = received.asked === 'low' ? LOW_LAYER_SCALE : 1;
      received.full = { width: report.frame.width * scale, height: report.frame.height * scale };
    }
    this.schedule();
  }

  setPartySize(size: number): void {
    if (size === this.partySize) return;
    this.partySize = size;
    this.schedule();
  }

  /** The link of each publisher's media, by publisher id. */
  setLinks(links: ReadonlyMap<string, LinkQuality>): void {
    const same = links.size === this.links.size && [...links].every(([k, q]) => this.links.get(k) === q);
    if (same) return;
    this.links.clear();
    for (const [k, q] of links) this.links.set(k, q);
    this.schedule();
  }

  /** Drops every stream (the connection closed); tiles and links stay for the next one. */
  clear(): void {
    this.streams.clear();
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(): void {
    if (this.timer !== null) return;
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      this.decide();
    }, RECEPTION_DEBOUNCE_MS);
  }

  private decide(): void {
    for (const [key, received] of this.streams) {
      // A stream whose tile was never measured keeps what the join asked for (the full
      // picture) until the view lays it out.
      if (!this.tiles.has(key)) continue;
      const layer = chooseLayer({
        tile: this.tiles.get(key) ?? null,
        full: received.full,
        partySize: this.partySize,
        link: this.links.get(received.publisher) ?? null,
        screen: received.screen,
      });
      if (layer === received.asked) continue;
      // The socket may have closed before the connection's end reached clear(): the request
      // then throws, here inside a timer. Only a request that went out counts as asked, so
      // what is held stays what the server was told (and the next decision asks again).
      try {
        received.stream.request(['audio', layer === 'low' ? 'video-low' : 'video']);
      } catch (failure) {
        this.log('A video layer could not be asked for:', failure instanceof Error ? failure.message : failure);
        continue;
      }
      received.asked = layer;
    }
  }
}
