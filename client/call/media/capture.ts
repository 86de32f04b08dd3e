// The join's capture: camera and microphone together when both exist and are allowed, else
// whichever of the two can be had, else nothing (the user listens). Many desktops have no
// camera, and a camera held by another program must not keep anyone out of a call.
import { deviceFailure, type CallError } from '../outcome';
import { audioConstraints, videoConstraints } from './devices';
import type { CallViewState, MediaDevicesLike } from './local-media-ports';

export interface JoinCapture {
  /** The tracks captured, in one stream; empty when nothing could be had. */
  stream: MediaStream | null;
  /** The devices left out, each with why (missing, busy, refused). */
  left: CallError[];
}

/**
 * Camera and microphone at once first (one permission prompt, one start); when that fails,
 * each device on its own, so a failure is told apart per device. The two single captures
 * run one after the other: a platform that shows a prompt shows one at a time.
 */
export async function captureWhatExists(
  state: Pick<CallViewState, 'micDeviceId' | 'cameraDeviceId'>,
  mediaDevices: Pick<MediaDevicesLike, 'getUserMedia'>,
  createMediaStream: (tracks: MediaStreamTrack[]) => MediaStream,
): Promise<JoinCapture> {
  const audio = audioConstraints(state.micDeviceId);
  const video = videoConstraints(state.cameraDeviceId);
  try {
    return { stream: await mediaDevices.getUserMedia({ audio, video }), left: [] };
  } catch {
    // Told apart below, device by device.
  }
  const left: CallError[] = [];
  const tracks: MediaStreamTrack[] = [];
  for (const [device, constraints] of [
    ['microphone', { audio }],
    ['camera', { video }],
  ] as const) {
    try {
      tracks.push(...(await mediaDevices.getUserMedia(constraints)).getTracks());
    } catch (failure) {
      left.push(deviceFailure(failure, device));
    }
  }
  return { stream: tracks.length > 0 ? createMediaStream(tracks) : null, left };
}
