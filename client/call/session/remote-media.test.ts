import { describe, expect, it } from 'vitest';
import { buildParticipants, type ConferenceUser, type RemoteStreamRecord } from './remote-media';

// Streams are told apart by identity only: plain objects are enough.
const stream = (name: string) => ({ name }) as unknown as MediaStream;
const CAM = stream('camera');
const CAM2 = stream('camera again');
const SCREEN = stream('screen');
const record = (publisher: string, label: string | null, media: MediaStream): RemoteStreamRecord => ({
  id: `${publisher}:${label ?? 'camera'}`,
  stream: media,
  label,
});

describe('buildParticipants', () => {
  it.each([
    { name: 'camera only', records: [record('bob', 'camera', CAM)], shown: CAM, camera: CAM, screen: null },
    {
      name: 'camera and screen: the screen shown, the voice kept',
      records: [record('bob', 'camera', CAM), record('bob', 'screenshare', SCREEN)],
      shown: SCREEN,
      camera: CAM,
      screen: SCREEN,
    },
    {
      name: 'screen offered before the camera (a reconnection)',
      records: [record('bob', 'screenshare', SCREEN), record('bob', 'camera', CAM)],
      shown: SCREEN,
      camera: CAM,
      screen: SCREEN,
    },
    {
      name: 'screen only',
      records: [record('bob', 'screenshare', SCREEN)],
      shown: SCREEN,
      camera: null,
      screen: SCREEN,
    },
    {
      name: 'a stream of another label counts as the camera stream',
      records: [record('bob', 'mic-only', CAM)],
      shown: CAM,
      camera: CAM,
      screen: null,
    },
    {
      name: 'of two camera streams the later one',
      records: [record('bob', 'camera', CAM), record('bob', 'webcam', CAM2)],
      shown: CAM2,
      camera: CAM2,
      screen: null,
    },
    { name: 'nothing sent', records: [], shown: null, camera: null, screen: null },
  ])('$name', ({ records, shown, camera, screen }) => {
    const [bob] = buildParticipants([['bob', { username: 'Боря' }]], records);
    expect(bob).toMatchObject({ id: 'bob', name: 'Боря', stream: shown, camera, screen });
  });

  it.each([
    { data: undefined, cameraOff: false, micOff: false },
    { data: {}, cameraOff: false, micOff: false },
    { data: { camera: false, microphone: false }, cameraOff: true, micOff: true },
    { data: { camera: true, microphone: false }, cameraOff: false, micOff: true },
    // Only an explicit false means off: anything else another client sets is taken as on.
    { data: { camera: 'false', microphone: 0 }, cameraOff: false, micOff: false },
  ] as { data: ConferenceUser['data']; cameraOff: boolean; micOff: boolean }[])(
    'user data $data: camera off $cameraOff, microphone off $micOff',
    ({ data, cameraOff, micOff }) => {
      const [bob] = buildParticipants([['bob', { username: 'Боря', data }]], []);
      expect(bob).toMatchObject({ cameraOff, micOff });
    },
  );

  it("keeps every user's streams to that user, in the users table's order", () => {
    const list = buildParticipants(
      [
        ['eve', { username: 'Ева' }],
        ['bob', { username: null }],
      ],
      [record('bob', 'screenshare', SCREEN), record('eve', 'camera', CAM)],
    );
    expect(list.map((p) => [p.id, p.name, p.camera, p.screen])).toEqual([
      ['eve', 'Ева', CAM, null],
      ['bob', '', null, SCREEN],
    ]);
  });
});
