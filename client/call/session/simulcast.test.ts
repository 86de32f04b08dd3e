import { describe, expect, it, vi } from 'vitest';
import { asStream, FakeMediaStream, FakePeerConnection, FakeTrack } from '../../testing/call/fake-media';
import { sessionFixture } from '../../testing/call/session-fixture';
import type { PeerConnectionLike } from './conference-ports';
import { addCameraVideo, LOW_LAYER_BITRATE, LOW_LAYER_SCALE } from './simulcast';

describe('the camera sent in two layers', () => {
  const layers = [{ rid: 'h' }, { rid: 'l', scaleResolutionDownBy: LOW_LAYER_SCALE, maxBitrate: LOW_LAYER_BITRATE }];

  it.each([
    { engine: 'keeps both layers', simulcast: Infinity, addTrack: false, logged: null },
    { engine: 'keeps one layer (no second encoder)', simulcast: 1, addTrack: false, logged: /sending 1 layer/ },
    { engine: 'refuses the encodings', simulcast: new Error('OperationError'), addTrack: true, logged: /one layer/ },
  ])('when the media engine $engine', ({ simulcast, addTrack, logged }) => {
    const pc = new FakePeerConnection();
    pc.simulcast = simulcast;
    const log = vi.fn();
    const cam = new FakeTrack('video');
    const media = asStream(new FakeMediaStream([cam]));
    addCameraVideo(pc as unknown as PeerConnectionLike, cam as unknown as MediaStreamTrack, media, log);
    expect(pc.addTransceiver).toHaveBeenCalledWith(cam, {
      direction: 'sendonly',
      streams: [media],
      sendEncodings: layers,
    });
    expect(pc.addTrack).toHaveBeenCalledTimes(addTrack ? 1 : 0);
    expect(pc.added).toEqual([cam]);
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
