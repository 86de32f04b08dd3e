import { afterEach, describe, expect, it, vi } from 'vitest';
import { asStream, asTrack, FakeMediaStream, FakeTrack } from '../../testing/call/fake-media';
import { deferred, sessionFixture } from '../../testing/call/session-fixture';
import { RECONNECT_AFTER_CLOSE_MS } from './call-session';
import { MAX_REPUBLISH_ATTEMPTS, REPUBLISH_DELAY_MS } from './outgoing-media';
import { RECEPTION_DEBOUNCE_MS } from '../video/layer-reception';

afterEach(() => vi.useRealTimers());

function cameraStream() {
  const mic = new FakeTrack('audio', 'mic');
  const cam = new FakeTrack('video', 'cam');
  return { mic, cam, media: new FakeMediaStream([mic, cam]) };
}

describe('remote media and participants', () => {
  it('asks each incoming camera for the layer its tile needs, from the tile the view reports', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    conn.addUser('bob', 'Боря');
    const bob = conn.offer('bob', 'camera');
    const track = new FakeTrack('video');
    bob.ondowntrack?.(asTrack(track), {} as RTCRtpTransceiver, asStream(new FakeMediaStream([track])));
    f.session.setVideoTile('bob:camera', { tile: { width: 320, height: 180 } });
    await vi.advanceTimersByTimeAsync(RECEPTION_DEBOUNCE_MS);
    expect(bob.requests).toEqual([['audio', 'video-low']]);
    f.session.setLinkQualities(new Map([['bob', 'poor']]));
    f.session.setVideoTile('bob:camera', { tile: { width: 1600, height: 900 } });
    await vi.advanceTimersByTimeAsync(RECEPTION_DEBOUNCE_MS);
    expect(bob.requests).toHaveLength(1);
    f.session.setLinkQualities(new Map([['bob', 'good']]));
    await vi.advanceTimersByTimeAsync(RECEPTION_DEBOUNCE_MS);
    expect(bob.requests.at(-1)).toEqual(['audio', 'video']);
  });

  it('lists every user in table order with the stream added last, the own entry included', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    conn.addUser(conn.id, 'Аня');
    conn.addUser('bob', 'Боря');
    conn.addUser('eve', 'Ева');
    const bobCamera = asStream(new FakeMediaStream([new FakeTrack('video')]));
    const screenTrack = new FakeTrack('video');
    const bobScreen = asStream(new FakeMediaStream([screenTrack]));
    conn.offer('bob', 'camera').ondowntrack?.(asTrack(new FakeTrack('video')), {} as RTCRtpTransceiver, bobCamera);
    conn.offer('bob', 'screenshare').ondowntrack?.(asTrack(screenTrack), {} as RTCRtpTransceiver, bobScreen);
    expect(f.participantLists.at(-1)).toEqual([
      {
        id: conn.id,
        name: 'Аня',
        stream: null,
        label: null,
        camera: null,
        screen: null,
        cameraOff: false,
        micOff: false,
      },
      {
        id: 'bob',
        name: 'Боря',
        stream: bobScreen,
        label: 'screenshare',
        camera: bobCamera,
        screen: bobScreen,
        cameraOff: false,
        micOff: false,
      },
      {
        id: 'eve',
        name: 'Ева',
        stream: null,
        label: null,
        camera: null,
        screen: null,
        cameraOff: false,
        micOff: false,
      },
    ]);
    screenTrack.end();
    expect(f.participantLists.at(-1)?.[1]).toMatchObject({ stream: bobCamera, label: 'camera', screen: null });
  });

  it('says what each user tells of its camera and microphone, and follows changes', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    conn.addUser('bob', 'Боря', { camera: false, microphone: true });
    expect(f.participantLists.at(-1)?.[0]).toMatchObject({ cameraOff: true, micOff: false });
    conn.setUserData('bob', { camera: true, microphone: false });
    expect(f.participantLists.at(-1)?.[0]).toMatchObject({ cameraOff: false, micOff: true });
  });

  it('hands out the peer connections per publisher and the own outgoing ones for the link badges', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    conn.addUser('bob', 'Боря');
    await f.session.publish('camera', asStream(cameraStream().media), 'camera');
    const camera = conn.offer('bob', 'camera');
    const screen = conn.offer('bob', 'screenshare');
    camera.ondowntrack?.(asTrack(new FakeTrack('video')), {} as RTCRtpTransceiver, asStream(new FakeMediaStream()));
    screen.ondowntrack?.(asTrack(new FakeTrack('video')), {} as RTCRtpTransceiver, asStream(new FakeMediaStream()));
    const sources = f.session.statsSources();
    expect(sources.own).toEqual([conn.up[0]?.pc]);
    expect(sources.remote.get('bob')).toEqual([camera.pc, screen.pc]);
    screen.onclose?.(false);
    expect(f.session.statsSources().remote.get('bob')).toEqual([camera.pc]);
  });

  it('shows a shared screen that arrived before the camera (a reconnection) with the screen', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    conn.addUser('bob', 'Боря');
    const screenTrack = new FakeTrack('video');
    const bobScreen = asStream(new FakeMediaStream([screenTrack]));
    const bobCamera = asStream(new FakeMediaStream([new FakeTrack('video')]));
    conn.offer('bob', 'screenshare').ondowntrack?.(asTrack(screenTrack), {} as RTCRtpTransceiver, bobScreen);
    conn.offer('bob', 'camera').ondowntrack?.(asTrack(new FakeTrack('video')), {} as RTCRtpTransceiver, bobCamera);
    expect(f.participantLists.at(-1)?.[0]).toMatchObject({ stream: bobScreen, label: 'screenshare' });
    screenTrack.end();
    expect(f.participantLists.at(-1)?.[0]).toMatchObject({ stream: bobCamera, label: 'camera' });
  });

  it('files a source-less, label-less stream under "remote:camera" and shows it with nobody', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    conn.addUser('bob', 'Боря');
    const media = asStream(new FakeMediaStream([new FakeTrack('audio')]));
    conn.offer(null, null).ondowntrack?.(asTrack(new FakeTrack('audio')), {} as RTCRtpTransceiver, media);
    expect([...f.session.remoteStreams.keys()]).toEqual(['remote:camera']);
    expect(f.participantLists.at(-1)).toEqual([
      {
        id: 'bob',
        name: 'Боря',
        stream: null,
        label: null,
        camera: null,
        screen: null,
        cameraOff: false,
        micOff: false,
      },
    ]);
  });

  it('keeps the place of a renegotiated stream and drops a closed one', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    conn.addUser('bob', 'Боря');
    const camera = conn.offer('bob', 'camera');
    const screen = conn.offer('bob', 'screenshare');
    const m1 = asStream(new FakeMediaStream([new FakeTrack('video')]));
    const m2 = asStream(new FakeMediaStream([new FakeTrack('video')]));
    const m3 = asStream(new FakeMediaStream([new FakeTrack('video')]));
    camera.ondowntrack?.(asTrack(new FakeTrack('video')), {} as RTCRtpTransceiver, m1);
    screen.ondowntrack?.(asTrack(new FakeTrack('video')), {} as RTCRtpTransceiver, m2);
    camera.ondowntrack?.(asTrack(new FakeTrack('video')), {} as RTCRtpTransceiver, m3);
    expect(f.participantLists.at(-1)?.[0]?.stream).toBe(m2);
    screen.close();
    expect(f.participantLists.at(-1)?.[0]?.stream).toBe(m3);
  });

  it.each([
    { name: 'a leave', end: (f: ReturnType<typeof sessionFixture>) => f.session.leave() },
    {
      name: "the server's kick",
      end: (f: ReturnType<typeof sessionFixture>) => Promise.resolve(f.current().userMessage('kicked', 'хватит')),
    },
  ])('after $name the lists it reported hold no media, and not before', async ({ end }) => {
    const f = sessionFixture();
    const conn = await f.joined();
    conn.addUser('bob', 'Боря');
    const camera = asStream(new FakeMediaStream([new FakeTrack('audio'), new FakeTrack('video')]));
    const screenTrack = new FakeTrack('video');
    const screen = asStream(new FakeMediaStream([screenTrack]));
    conn.offer('bob', 'camera').ondowntrack?.(asTrack(new FakeTrack('video')), {} as RTCRtpTransceiver, camera);
    conn.offer('bob', 'screenshare').ondowntrack?.(asTrack(screenTrack), {} as RTCRtpTransceiver, screen);
    const shown = f.participantLists.at(-1);
    // A later list while the call runs leaves the one the view may still show untouched.
    conn.addUser('eve', 'Ева');
    expect(shown?.[0]).toMatchObject({ camera, screen, stream: screen });
    const last = f.participantLists.at(-1);
    await end(f);
    expect(f.participantLists.at(-1)).toEqual([]);
    expect(last?.map((p) => [p.name, p.stream, p.camera, p.screen])).toEqual([
      ['Боря', null, null, null],
      ['Ева', null, null, null],
    ]);
  });
});

describe('publishing', () => {
  it('fails without a connection and records nothing', async () => {
    const f = sessionFixture();
    await expect(f.session.publish('camera', asStream(cameraStream().media), 'camera')).rejects.toMatchObject({
      name: 'CallError',
      kind: 'no-connection',
    });
    expect(f.session.media.mediaStreams.size).toBe(0);
  });

  it('holds the first offer until the join, then sends camera and screen in order', async () => {
    const f = sessionFixture();
    await f.session.connect('room-1');
    const conn = f.current();
    const { media } = cameraStream();
    await f.session.publish('camera', asStream(media), 'camera');
    await f.session.publish('screenshare', asStream(new FakeMediaStream([new FakeTrack('video')])), 'screenshare');
    expect(conn.up).toHaveLength(0);
    conn.handshake();
    conn.admit();
    expect(conn.up.map((s) => [s.localId, s.label])).toEqual([
      ['camera', 'camera'],
      ['screenshare', 'screenshare'],
    ]);
    const camera = conn.up[0];
    expect(camera?.media).toBe(media);
    expect(camera?.fakePc.added).toEqual(media.getTracks());
  });

  it('publishes again on the new connection after a reconnection', async () => {
    const f = sessionFixture();
    const first = await f.joined();
    const { media } = cameraStream();
    await f.session.publish('camera', asStream(media), 'camera');
    first.socketClosed();
    expect(f.session.media.localStreams.size).toBe(0);
    await vi.advanceTimersByTimeAsync(RECONNECT_AFTER_CLOSE_MS);
    const second = f.current();
    second.handshake();
    second.admit();
    expect(second.up.map((s) => s.localId)).toEqual(['camera']);
    expect(second.up[0]?.media).toBe(media);
  });

  it('adds only tracks no sender carries yet when the same id is published again', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    const { mic, cam } = cameraStream();
    await f.session.publish('camera', asStream(new FakeMediaStream([mic])), 'camera');
    await f.session.publish('camera', asStream(new FakeMediaStream([mic, cam])), 'camera');
    expect(conn.up).toHaveLength(1);
    expect(conn.up[0]?.fakePc.added).toEqual([mic, cam]);
  });

  it('unpublish closes the outgoing stream without publishing it again', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    await f.session.publish('screenshare', asStream(new FakeMediaStream([new FakeTrack('video')])), 'screenshare');
    await f.session.unpublish('screenshare');
    expect(conn.up[0]?.closed).toBe(true);
    await vi.advanceTimersByTimeAsync(REPUBLISH_DELAY_MS * 2);
    expect(conn.up).toHaveLength(1);
    expect(f.session.media.mediaStreams.has('screenshare')).toBe(false);
  });

  it('publishes a stream the server aborted again after a delay, a bounded number of times', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    await f.session.publish('camera', asStream(cameraStream().media), 'camera');
    for (let attempt = 1; attempt <= MAX_REPUBLISH_ATTEMPTS; attempt += 1) {
      conn.up.at(-1)?.close();
      await vi.advanceTimersByTimeAsync(REPUBLISH_DELAY_MS - 1);
      expect(conn.up).toHaveLength(attempt);
      await vi.advanceTimersByTimeAsync(1);
      expect(conn.up).toHaveLength(attempt + 1);
    }
    conn.up.at(-1)?.close();
    await vi.advanceTimersByTimeAsync(REPUBLISH_DELAY_MS * 3);
    expect(conn.up).toHaveLength(MAX_REPUBLISH_ATTEMPTS + 1);
    expect(f.session.media.localStreams.size).toBe(0);
  });

  it('offers nothing while an operator has taken "present" away, and publishes all again once it is back', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    await f.session.publish('camera', asStream(cameraStream().media), 'camera');
    // The server says the permissions first, then aborts every outgoing stream.
    conn.permissionsChanged(['message']);
    conn.up[0]?.close();
    const screen = new FakeMediaStream([new FakeTrack('video')]);
    await f.session.publish('screenshare', asStream(screen), 'screenshare');
    await vi.advanceTimersByTimeAsync(REPUBLISH_DELAY_MS * (MAX_REPUBLISH_ATTEMPTS + 1));
    expect(conn.up).toHaveLength(1);
    // Given back, both go out; a later change that keeps it (the member made an operator)
    // offers nothing more.
    for (const permissions of [
      ['present', 'message'],
      ['op', 'present', 'message'],
    ]) {
      conn.permissionsChanged(permissions);
      expect(conn.up.slice(1).map((s) => [s.localId, s.closed])).toEqual([
        ['camera', false],
        ['screenshare', false],
      ]);
    }
    expect(conn.up[2]?.media).toBe(screen);
  });

  it('does not take the connection closing its streams for an abort', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    await f.session.publish('camera', asStream(cameraStream().media), 'camera');
    conn.socketClosed();
    await vi.advanceTimersByTimeAsync(REPUBLISH_DELAY_MS);
    expect(conn.up).toHaveLength(1);
  });
});

describe('replaceTrack', () => {
  it('swaps the microphone on its sender, keeps the camera and stops the old microphone', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    const { mic, cam, media } = cameraStream();
    await f.session.publish('camera', asStream(media), 'camera');
    const pc = conn.up[0]?.fakePc;
    const audioSender = pc?.senders[0];
    const newMic = new FakeTrack('audio', 'usb mic');
    const replaced = (await f.session.replaceTrack('camera', asTrack(newMic))) as unknown as FakeMediaStream;
    expect(replaced.getTracks()).toEqual([cam, newMic]);
    expect(audioSender?.replaceTrack).toHaveBeenCalledWith(newMic);
    expect(pc?.senders.map((s) => s.track)).toEqual([newMic, cam]);
    expect(pc?.added).toHaveLength(2);
    expect(conn.up[0]?.media).toBe(replaced);
    expect(mic.stop).toHaveBeenCalled();
    expect(cam.stop).not.toHaveBeenCalled();
    expect(f.session.media.mediaStreams.get('camera')?.media).toBe(replaced);
  });

  it('adds a track of a kind no sender carries', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    const mic = new FakeTrack('audio');
    await f.session.publish('camera', asStream(new FakeMediaStream([mic])), 'camera');
    const cam = new FakeTrack('video');
    const replaced = await f.session.replaceTrack('camera', asTrack(cam));
    expect(conn.up[0]?.fakePc.addTransceiver).toHaveBeenLastCalledWith(
      cam,
      expect.objectContaining({ streams: [replaced] }),
    );
    expect(mic.stop).not.toHaveBeenCalled();
  });

  it('updates the record only while the first offer is held', async () => {
    const f = sessionFixture();
    await f.session.connect('room-1');
    const { mic, media } = cameraStream();
    await f.session.publish('camera', asStream(media), 'camera');
    const newMic = new FakeTrack('audio');
    await f.session.replaceTrack('camera', asTrack(newMic));
    expect(mic.stop).toHaveBeenCalled();
    f.current().handshake();
    f.current().admit();
    expect(f.current().up[0]?.fakePc.added).toContain(newMic);
  });

  it('two switches of different kinds at once end with both new tracks and no stopped one', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    const { mic, cam, media } = cameraStream();
    await f.session.publish('camera', asStream(media), 'camera');
    const [audioSender, videoSender] = conn.up[0]?.fakePc.senders ?? [];
    const audioSwitch = deferred<void>();
    const videoSwitch = deferred<void>();
    audioSender?.replaceTrack.mockImplementationOnce(() => audioSwitch.promise);
    videoSender?.replaceTrack.mockImplementationOnce(() => videoSwitch.promise);
    const newMic = new FakeTrack('audio', 'usb mic');
    const newCam = new FakeTrack('video', 'usb cam');
    const micDone = f.session.replaceTrack('camera', asTrack(newMic));
    const camDone = f.session.replaceTrack('camera', asTrack(newCam));
    audioSwitch.resolve();
    await micDone;
    videoSwitch.resolve();
    const last = (await camDone) as unknown as FakeMediaStream;
    expect(last.getTracks()).toEqual([newMic, newCam]);
    expect(f.session.media.mediaStreams.get('camera')?.media).toBe(last);
    expect([mic.stop, cam.stop].map((stop) => stop.mock.calls.length)).toEqual([1, 1]);
    expect([newMic.stop, newCam.stop].map((stop) => stop.mock.calls.length)).toEqual([0, 0]);
  });

  it('a leave during the sender switch fails the switch and keeps nothing of it', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    const { media } = cameraStream();
    await f.session.publish('camera', asStream(media), 'camera');
    const audioSwitch = deferred<void>();
    conn.up[0]?.fakePc.senders[0]?.replaceTrack.mockImplementationOnce(() => audioSwitch.promise);
    const newMic = new FakeTrack('audio');
    const switching = f.session.replaceTrack('camera', asTrack(newMic));
    await f.session.leave();
    audioSwitch.resolve();
    await expect(switching).rejects.toMatchObject({ kind: 'stream-closed' });
  });

  it('fails for a local id that is not published and changes nothing', async () => {
    const f = sessionFixture();
    await f.joined();
    const track = new FakeTrack('audio');
    await expect(f.session.replaceTrack('camera', asTrack(track))).rejects.toMatchObject({ kind: 'stream-closed' });
    expect(track.stop).not.toHaveBeenCalled();
  });
});

describe('a closed incoming stream', () => {
  it('does not come back through a late track event', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    conn.addUser('bob', 'Боря');
    const screen = conn.offer('bob', 'screenshare');
    const media = asStream(new FakeMediaStream([new FakeTrack('video')]));
    screen.ondowntrack?.(asTrack(new FakeTrack('video')), {} as RTCRtpTransceiver, media);
    screen.close();
    screen.ondowntrack?.(asTrack(new FakeTrack('video')), {} as RTCRtpTransceiver, media);
    expect(f.session.remoteStreams.size).toBe(0);
    expect(f.participantLists.at(-1)?.[0]?.stream).toBeNull();
  });
});

describe('a reconnection that overtakes the old socket close', () => {
  it('publishes on the new connection although the old close arrives late', async () => {
    const f = sessionFixture();
    const first = await f.joined();
    await f.session.publish('camera', asStream(cameraStream().media), 'camera');
    f.network.dispatchEvent(new Event('offline'));
    f.network.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(0);
    const second = f.current();
    expect(second).not.toBe(first);
    second.handshake();
    second.admit();
    first.socketClosed();
    expect(second.up.map((s) => s.localId)).toEqual(['camera']);
    expect(f.session.media.localStreams.get('camera')).toBe(second.up[0]);
    await vi.advanceTimersByTimeAsync(RECONNECT_AFTER_CLOSE_MS * 2);
    expect(f.connections).toHaveLength(2);
  });
});
