// Noise filters for tests in Node: each makes a track of its own ("filtered") and records the
// capture it was built on; `failing` makes the next ones refuse as a worklet that cannot load.
import { vi } from 'vitest';
import type { MicrophoneDeps } from '../../call/media/local-media-ports';
import { createFakeMediaStream, FakeTrack } from './fake-media';

export interface MadeFilter {
  capture: FakeTrack;
  track: FakeTrack;
  close: ReturnType<typeof vi.fn>;
}

export function fakeNoiseFilters() {
  const made: MadeFilter[] = [];
  const control = { failing: false };
  const log = vi.fn();
  const deps: MicrophoneDeps = {
    createNoiseFilter: vi.fn(async (capture: MediaStreamTrack) => {
      if (control.failing) throw new Error('AbortError: Unable to load a worklet module.');
      const track = new FakeTrack('audio', 'filtered');
      const close = vi.fn(() => track.stop());
      made.push({ capture: capture as unknown as FakeTrack, track, close });
      return { track: track as unknown as MediaStreamTrack, close };
    }),
    log,
    createMediaStream: createFakeMediaStream,
  };
  return { deps, made, control, log };
}
