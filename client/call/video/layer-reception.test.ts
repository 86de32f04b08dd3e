import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { systemClock } from '../ports';
import { LayerReception, RECEPTION_DEBOUNCE_MS } from './layer-reception';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function stream() {
  const requests: string[][] = [];
  return { requests, request: (what: string[]) => requests.push(what) };
}

const small = { width: 320, height: 180 };
const large = { width: 1600, height: 900 };

describe('LayerReception', () => {
  it('asks each stream for the layer its tile needs, once the layout settles', () => {
    const r = new LayerReception(systemClock);
    const bob = stream();
    const eve = stream();
    r.add('bob:camera', 'bob', 'camera', bob);
    r.add('eve:camera', 'eve', 'camera', eve);
    r.setTile('bob:camera', { tile: small });
    r.setTile('eve:camera', { tile: large });
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS - 1);
    expect(bob.requests).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(bob.requests).toEqual([['audio', 'video-low']]);
    expect(eve.requests).toEqual([['audio', 'video']]);
  });

  it('sends one request for a layout in motion and none when the layer stays', () => {
    const r = new LayerReception(systemClock);
    const bob = stream();
    r.add('bob:camera', 'bob', 'camera', bob);
    for (let w = 200; w <= 1200; w += 100) r.setTile('bob:camera', { tile: { width: w, height: w / 2 } });
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS);
    expect(bob.requests).toEqual([['audio', 'video']]);
    r.setTile('bob:camera', { tile: { width: 1000, height: 500 } });
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS);
    expect(bob.requests).toHaveLength(1);
    r.setTile('bob:camera', { tile: small });
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS);
    expect(bob.requests.at(-1)).toEqual(['audio', 'video-low']);
  });

  it('a request the closed socket refuses throws nothing from the timer and is not taken as asked', () => {
    const r = new LayerReception(systemClock, () => undefined);
    const bob = stream();
    let closed = true;
    const refusing = {
      request: (what: string[]) => {
        if (closed) throw new Error('the connection is closed');
        bob.request(what);
      },
    };
    const eve = stream();
    r.add('bob:camera', 'bob', 'camera', refusing);
    r.add('eve:camera', 'eve', 'camera', eve);
    r.setTile('bob:camera', { tile: small });
    r.setTile('eve:camera', { tile: small });
    expect(() => vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS)).not.toThrow();
    // The other stream still got its request.
    expect(eve.requests).toEqual([['audio', 'video-low']]);
    // Nothing went out, so the next decision asks again.
    closed = false;
    r.setTile('bob:camera', { tile: small });
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS);
    expect(bob.requests).toEqual([['audio', 'video-low']]);
  });

  it('leaves a stream on what the join asked until its tile is measured', () => {
    const r = new LayerReception(systemClock);
    const bob = stream();
    r.add('bob:camera', 'bob', 'camera', bob);
    r.add('bob:camera', 'bob', 'camera', bob); // its second track
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS * 3);
    expect(bob.requests).toEqual([]);
  });

  it('re-decides when the publisher’s link or the party changes', () => {
    const r = new LayerReception(systemClock);
    const bob = stream();
    r.add('bob:camera', 'bob', 'camera', bob);
    r.setTile('bob:camera', { tile: large });
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS);
    r.setLinks(new Map([['bob', 'poor']]));
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS);
    r.setLinks(new Map([['bob', 'fair']]));
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS);
    r.setPartySize(6);
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS);
    r.setLinks(new Map([['eve', 'poor']])); // someone else's link
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS);
    expect(bob.requests.map((what) => what[1])).toEqual(['video', 'video-low', 'video', 'video-low', 'video']);
  });

  it('learns the full size from the frames: a low frame counts double', () => {
    const r = new LayerReception(systemClock);
    const bob = stream();
    r.add('bob:camera', 'bob', 'camera', bob);
    // A 640×360 camera: its low layer (320×180) does not cover a 400×225 tile.
    r.setTile('bob:camera', { tile: small, frame: { width: 640, height: 360 } });
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS);
    expect(bob.requests.at(-1)?.[1]).toBe('video-low');
    r.setTile('bob:camera', { tile: { width: 400, height: 225 }, frame: { width: 320, height: 180 } });
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS);
    expect(bob.requests.at(-1)?.[1]).toBe('video');
  });

  it('asks a screen share in full, and a stream gone or cleared nothing', () => {
    const r = new LayerReception(systemClock);
    const share = stream();
    const gone = stream();
    r.add('bob:screenshare', 'bob', 'screenshare', share);
    r.add('eve:camera', 'eve', 'camera', gone);
    r.setTile('bob:screenshare', { tile: small });
    r.setTile('eve:camera', { tile: small });
    r.remove('eve:camera');
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS);
    expect(share.requests).toEqual([['audio', 'video']]);
    expect(gone.requests).toEqual([]);
    r.setTile('bob:screenshare', { tile: large });
    r.clear();
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS);
    expect(share.requests).toHaveLength(1);
  });

  it('a stream offered again (a new connection) is asked again', () => {
    const r = new LayerReception(systemClock);
    const first = stream();
    r.add('bob:camera', 'bob', 'camera', first);
    r.setTile('bob:camera', { tile: small });
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS);
    r.clear();
    const second = stream();
    r.add('bob:camera', 'bob', 'camera', second);
    vi.advanceTimersByTime(RECEPTION_DEBOUNCE_MS);
    expect(second.requests).toEqual([['audio', 'video-low']]);
  });
});
