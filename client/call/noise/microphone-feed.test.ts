import { describe, expect, it } from 'vitest';
import { asTrack, FakeTrack } from '../../testing/call/fake-media';
import { fakeNoiseFilters } from '../../testing/call/fake-noise';
import { MicrophoneFeed } from './microphone-feed';

function setup() {
  const noise = fakeNoiseFilters();
  const capture = new FakeTrack('audio', 'mic');
  const open = (suppress: boolean) => MicrophoneFeed.open(asTrack(capture), suppress, noise.deps);
  return { noise, capture, open };
}

describe('MicrophoneFeed', () => {
  it('on: sends the filter track built on the capture', async () => {
    const { noise, capture, open } = setup();
    const feed = await open(true);
    expect(feed.suppressed).toBe(true);
    expect(feed.track).toBe(noise.made[0]?.track);
    expect(noise.made[0]?.capture).toBe(capture);
  });

  it('off: sends a clone, never the capture, and builds no filter', async () => {
    const { noise, capture, open } = setup();
    const feed = await open(false);
    expect(feed.suppressed).toBe(false);
    expect(feed.track).toBe(capture.clones[0]);
    expect(noise.deps.createNoiseFilter).not.toHaveBeenCalled();
  });

  it('a filter that cannot load leaves the capture sent unfiltered, with one log line', async () => {
    const { noise, capture, open } = setup();
    noise.control.failing = true;
    const feed = await open(true);
    expect(feed.suppressed).toBe(false);
    expect(feed.track).toBe(capture.clones[0]);
    expect(noise.log).toHaveBeenCalledTimes(1);
    expect(noise.log.mock.calls[0]?.[0]).toBe('Unable to start noise suppression:');
  });

  it('switching keeps the capture live; stop ends the capture and what the feed made', async () => {
    const { noise, capture, open } = setup();
    const filtered = await open(true);
    const plain = await filtered.reopen(false);
    filtered.release();
    expect(noise.made[0]?.close).toHaveBeenCalledTimes(1);
    expect(capture.readyState).toBe('live');
    expect(plain.track.readyState).toBe('live');
    plain.stop();
    expect(plain.track.readyState).toBe('ended');
    expect(capture.readyState).toBe('ended');
  });
});
