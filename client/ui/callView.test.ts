import { describe, expect, it } from 'vitest';
import type { Participant } from '../call';
import { FakeMediaStream, FakeTrack } from '../testing/call/fake-media';
import { showsPicture } from './callView';

const media = (...kinds: ('audio' | 'video')[]) =>
  new FakeMediaStream(kinds.map((kind) => new FakeTrack(kind))) as unknown as MediaStream;

function person(camera: MediaStream | null, screen: MediaStream | null, cameraOff: boolean): Participant {
  return { id: 'a', name: 'аня', stream: screen ?? camera, label: null, camera, screen, cameraOff, micOff: false };
}

describe('showsPicture', () => {
  it.each([
    { name: 'camera on', who: person(media('audio', 'video'), null, false), picture: true },
    {
      name: 'camera switched off (its track still there)',
      who: person(media('audio', 'video'), null, true),
      picture: false,
    },
    { name: 'no camera at all', who: person(media('audio'), null, false), picture: false },
    { name: 'nothing received yet', who: person(null, null, false), picture: false },
    {
      name: 'a shared screen with the camera off',
      who: person(media('audio', 'video'), media('video'), true),
      picture: true,
    },
    { name: 'a shared screen without a camera', who: person(media('audio'), media('video'), false), picture: true },
  ])('$name: $picture', ({ who, picture }) => {
    expect(showsPicture(who)).toBe(picture);
  });
});
