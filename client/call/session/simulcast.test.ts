import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { asStream, FakeMediaStream, FakePeerConnection, FakeSender, FakeTrack } from '../../testing/call/fake-media';
import { sessionFixture } from '../../testing/call/session-fixture';
import { systemClock } from '../ports';
import type { PeerConnectionLike } from './conference-ports';
import {
  addCameraVideo,
  fullLayerState,
  holdLowLayer,
  LAYER_CHECK_MS,
  LOW_LAYER_BITRATE,
  LOW_LAYER_SCALE,
  UNREPORTED_RELEASE_MS,
  type CameraSender,
} from './simulcast';

// The outbound entries of a camera sender, as the media engine lists them, and the
// server's receiver report on one layer.
const outbound = (rid: string, ssrc: number, packetsSent: number) => ({
  type: 'outbound-rtp',
  id: `OT${ssrc}`,
  kind: 'video',
  rid,
  ssrc,
  packetsSent,
});
const reportOn = (ssrc: number, linked = true) => ({
  type: 'remote-inbound-rtp',
  id: `RI${ssrc}`,
  kind: 'video',
  ssrc,
  ...(linked ? { localId: `OT${ssrc}` } : {}),
});

const lowActive = (sender: FakeSender) => sender.encodings.find((e) => e.rid === 'l')?.active;

describe('the camera sent in two layers', () => {
  const layers = [
    { rid: 'h' },
    { rid: 'l', active: false, scaleResolutionDownBy: LOW_LAYER_SCALE, maxBitrate: LOW_LAYER_BITRATE },
  ];

  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    { engine: 'keeps both layers', simulcast: Infinity, addTrack: false, held: true, logged: null },
    {
      engine: 'keeps one layer (no second encoder)',
      simulcast: 1,
      addTrack: false,
      held: false,
      logged: /sending 1 layer/,
    },
    {
      engine: 'refuses the encodings',
      simulcast: new Error('OperationError'),
      addTrack: true,
      held: false,
      logged: /one layer/,
    },
  ])('when the media engine $engine', ({ simulcast, addTrack, held, logged }) => {
    vi.useFakeTimers();
    const pc = new FakePeerConnection();
    pc.simulcast = simulcast;
    const log = vi.fn();
    const cam = new FakeTrack('video');
    const media = asStream(new FakeMediaStream([cam]));
    const hold = addCameraVideo(pc as unknown as PeerConnectionLike, cam as unknown as MediaStreamTrack, media, {
      clock: systemClock,
      log,
    });
    expect(pc.addTransceiver).toHaveBeenCalledWith(cam, {
      direction: 'sendonly',
      streams: [media],
      sendEncodings: layers,
    });
    expect(pc.addTrack).toHaveBeenCalledTimes(addTrack ? 1 : 0);
    expect(pc.added).toEqual([cam]);
    // Only a low layer that exists waits for the full one.
    expect(hold !== null).toBe(held);
    hold?.cancel();
    if (logged) expect(String(log.mock.calls[0]?.[0])).toMatch(logged);
    else expect(log).not.toHaveBeenCalled();
  });

  it('only for the camera stream: its sound and a shared screen go out as one layer', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    const mic = new FakeTrack('audio');
    const cam = new FakeTrack('video');
    const screen = new FakeTrack('video');
    await f.session.publish('camera', asStream(new FakeMediaStream([mic, cam])), 'camera');
    await f.session.publish('screenshare', asStream(new FakeMediaStream([screen])), 'screenshare');
    const [camera, share] = conn.up;
    expect(camera?.fakePc.addTransceiver.mock.calls.map(([track]) => track)).toEqual([cam]);
    expect(camera?.fakePc.addTrack.mock.calls.map(([track]) => track)).toEqual([mic]);
    expect(share?.fakePc.addTransceiver).not.toHaveBeenCalled();
    expect(share?.fakePc.addTrack.mock.calls.map(([track]) => track)).toEqual([screen]);
  });
});

describe('what the sender statistics say of the full layer', () => {
  it.each([
    { name: 'nothing yet', stats: [], sending: false, reported: false },
    { name: 'the full layer announced, no packet out', stats: [outbound('h', 1, 0)], sending: false, reported: false },
    {
      name: 'the full layer going out',
      stats: [outbound('h', 1, 40), outbound('l', 2, 0)],
      sending: true,
      reported: false,
    },
    // The server holding only the low layer would make it "video": that is no go-ahead.
    {
      name: 'a report on the low layer only',
      stats: [outbound('h', 1, 40), outbound('l', 2, 30), reportOn(2)],
      sending: true,
      reported: false,
    },
    { name: 'a report on the full layer', stats: [outbound('h', 1, 40), reportOn(1)], sending: true, reported: true },
    {
      name: 'a report found by its SSRC alone',
      stats: [outbound('l', 2, 0), outbound('h', 1, 40), reportOn(1, false)],
      sending: true,
      reported: true,
    },
  ])('$name', ({ stats, sending, reported }) => {
    const report = new Map(stats.map((s) => [s.id, s]));
    expect(fullLayerState(report)).toEqual({ sending, reported });
  });
});

describe('the low layer held back until the server has the full one', () => {
  let pc: FakePeerConnection;
  let sender: FakeSender;
  let log: ReturnType<typeof vi.fn<(...parts: unknown[]) => void>>;

  beforeEach(() => {
    vi.useFakeTimers();
    pc = new FakePeerConnection();
    sender = new FakeSender(new FakeTrack('video'), [
      { rid: 'h' },
      { rid: 'l', active: false, scaleResolutionDownBy: LOW_LAYER_SCALE },
    ]);
    log = vi.fn<(...parts: unknown[]) => void>();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const hold = () =>
    holdLowLayer(pc as unknown as PeerConnectionLike, sender as unknown as CameraSender, {
      clock: systemClock,
      log,
    });

  it('starts it once the server reports on the full layer, and then stops looking', async () => {
    hold();
    sender.stats = [outbound('h', 1, 0), outbound('l', 2, 0)];
    await vi.advanceTimersByTimeAsync(LAYER_CHECK_MS * 4);
    sender.stats = [outbound('h', 1, 90), outbound('l', 2, 0)];
    await vi.advanceTimersByTimeAsync(LAYER_CHECK_MS * 2);
    expect(lowActive(sender)).toBe(false);
    sender.stats = [outbound('h', 1, 120), outbound('l', 2, 0), reportOn(1)];
    await vi.advanceTimersByTimeAsync(LAYER_CHECK_MS);
    expect(lowActive(sender)).toBe(true);
    // The other encoding is left as it was.
    expect(sender.encodings[0]).toEqual({ rid: 'h' });
    const checks = sender.getStats.mock.calls.length;
    await vi.advanceTimersByTimeAsync(LAYER_CHECK_MS * 10);
    expect(sender.getStats).toHaveBeenCalledTimes(checks);
    expect(vi.getTimerCount()).toBe(0);
    expect(log).not.toHaveBeenCalled();
  });

  it('waits for a negotiation under way to end: its answer would pause the layer again', async () => {
    hold();
    sender.stats = [outbound('h', 1, 90), reportOn(1)];
    pc.signalingState = 'have-local-offer';
    await vi.advanceTimersByTimeAsync(LAYER_CHECK_MS * 3);
    expect(sender.setParameters).not.toHaveBeenCalled();
    pc.signalingState = 'stable';
    await vi.advanceTimersByTimeAsync(LAYER_CHECK_MS);
    expect(lowActive(sender)).toBe(true);
  });

  it('starts it without a report once the full layer has gone out long enough, and only then', async () => {
    hold();
    // A camera switched off sends nothing: that time does not count.
    await vi.advanceTimersByTimeAsync(UNREPORTED_RELEASE_MS * 2);
    sender.stats = [outbound('h', 1, 30)];
    await vi.advanceTimersByTimeAsync(UNREPORTED_RELEASE_MS - LAYER_CHECK_MS);
    expect(lowActive(sender)).toBe(false);
    await vi.advanceTimersByTimeAsync(LAYER_CHECK_MS * 2);
    expect(lowActive(sender)).toBe(true);
    expect(String(log.mock.calls[0]?.[0])).toMatch(/No report on the full video layer/);
  });

  it('tries again when the engine refuses the change', async () => {
    hold();
    sender.stats = [outbound('h', 1, 90), reportOn(1)];
    sender.setParameters.mockRejectedValueOnce(new Error('InvalidStateError'));
    await vi.advanceTimersByTimeAsync(LAYER_CHECK_MS);
    expect(lowActive(sender)).toBe(false);
    expect(log).toHaveBeenCalledWith(expect.stringMatching(/trying again/), expect.any(Error));
    await vi.advanceTimersByTimeAsync(LAYER_CHECK_MS);
    expect(lowActive(sender)).toBe(true);
  });

  it.each([
    { name: 'cancelled', end: (h: { cancel(): void }) => h.cancel() },
    { name: 'its connection closed', end: () => (pc.signalingState = 'closed') },
  ])('leaves a sender alone once $name', async ({ end }) => {
    const h = hold();
    await vi.advanceTimersByTimeAsync(LAYER_CHECK_MS);
    end(h);
    sender.stats = [outbound('h', 1, 90), reportOn(1)];
    await vi.advanceTimersByTimeAsync(LAYER_CHECK_MS * 4);
    expect(sender.setParameters).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    { name: 'starts it on the published camera', unpublish: false, started: true },
    { name: 'leaves an unpublished camera no wait behind', unpublish: true, started: false },
  ])('in a call: $name', async ({ unpublish, started }) => {
    const f = sessionFixture();
    const conn = await f.joined();
    const cam = new FakeTrack('video');
    await f.session.publish('camera', asStream(new FakeMediaStream([cam])), 'camera');
    const camSender = conn.up[0]?.fakePc.senders[0];
    expect(camSender && lowActive(camSender)).toBe(false);
    if (unpublish) await f.session.unpublish('camera');
    if (camSender) camSender.stats = [outbound('h', 1, 90), reportOn(1)];
    await vi.advanceTimersByTimeAsync(LAYER_CHECK_MS * 4);
    expect(camSender && lowActive(camSender)).toBe(started);
    expect(camSender?.getStats.mock.calls.length !== 0).toBe(started);
  });
});
