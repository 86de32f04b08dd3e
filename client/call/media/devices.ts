// Microphone and camera: the on/off switches, the device list, and switching a device
// during a call without a new offer.
import { describeError } from '../describe-error';
import { MicrophoneFeed } from '../noise/microphone-feed';
import { type CallSideValues, type CallViewState, type LocalMediaDeps } from './local-media-ports';

/** Where the two device choices persist (the window's local storage). */
export const MIC_STORAGE_KEY = 'tamsell.mic';
export const CAMERA_STORAGE_KEY = 'tamsell.camera';

/** A stored device choice; empty (the system default) when none is stored or storage refuses. */
export function readDeviceChoice(storage: Pick<Storage, 'getItem'> | null, key: string): string {
  try {
    return storage?.getItem(key) ?? '';
  } catch {
    return '';
  }
}

export const NO_DEVICE_TRACK_TEXT = 'Устройство не передало медиапоток.';

type DeviceKind = 'audioinput' | 'videoinput';

export function audioConstraints(micDeviceId: string): MediaTrackConstraints {
  return {
    ...(micDeviceId ? { deviceId: { exact: micDeviceId } } : {}),
    echoCancellation: true,
    noiseSuppression: true,
    autoGainControl: true,
  };
}

export function videoConstraints(cameraDeviceId: string): MediaTrackConstraints {
  return {
    ...(cameraDeviceId ? { deviceId: { exact: cameraDeviceId } } : {}),
    width: { ideal: 1280 },
    height: { ideal: 720 },
    frameRate: { ideal: 24, max: 30 },
  };
}

/** Camera and microphone together, as a join captures them. */
export function callCaptureConstraints(
  state: Pick<CallViewState, 'micDeviceId' | 'cameraDeviceId'>,
): MediaStreamConstraints {
  return { audio: audioConstraints(state.micDeviceId), video: videoConstraints(state.cameraDeviceId) };
}

/** Outside a call only the flag changes; the next join starts with it. */
export function toggleMicrophone(state: CallViewState): void {
  state.micEnabled = !state.micEnabled;
  for (const track of state.localStream?.getAudioTracks() ?? []) track.enabled = state.micEnabled;
}

export function toggleCamera(state: CallViewState): void {
  if (!state.localStream) return;
  state.cameraEnabled = !state.cameraEnabled;
  for (const track of state.localStream.getVideoTracks()) track.enabled = state.cameraEnabled;
}

export async function refreshDevices(state: CallViewState, deps: Pick<LocalMediaDeps, 'mediaDevices'>): Promise<void> {
  try {
    const all = await deps.mediaDevices.enumerateDevices();
    state.devices = all
      .filter((d) => d.kind === 'audioinput' || d.kind === 'videoinput')
      .map((d) => ({
        deviceId: d.deviceId,
        label: d.label || (d.kind === 'audioinput' ? 'Микрофон' : 'Камера'),
        kind: d.kind,
      }));
  } catch {
    state.devices = [];
  }
}

export async function selectDevice(
  state: CallViewState,
  side: CallSideValues,
  deps: Pick<LocalMediaDeps, 'mediaDevices' | 'storage' | 'microphone'>,
  kind: DeviceKind,
  deviceId: string,
): Promise<void> {
  const audio = kind === 'audioinput';
  if (audio) state.micDeviceId = deviceId;
  else state.cameraDeviceId = deviceId;
  try {
    deps.storage?.setItem(audio ? MIC_STORAGE_KEY : CAMERA_STORAGE_KEY, deviceId);
  } catch {
    // A refused storage only loses the choice for the next start.
  }
  const session = state.callSession;
  if (!state.localStream || !session) return;
  state.errorText = '';
  let capture: MediaStream | null = null;
  let microphone: MicrophoneFeed | null = null;
  let used: MediaStreamTrack | null = null;
  try {
    capture = await deps.mediaDevices.getUserMedia(
      audio ? { audio: audioConstraints(deviceId) } : { video: videoConstraints(deviceId) },
    );
    const track = capture.getTracks()[0];
    if (!track) throw new Error(NO_DEVICE_TRACK_TEXT);
    // A new microphone goes through the noise filter as the first one did.
    if (audio) microphone = await MicrophoneFeed.open(track, state.noiseSuppression, deps.microphone);
    const sent = microphone?.track ?? track;
    sent.enabled = audio ? state.micEnabled : state.cameraEnabled;
    state.localStream = await session.replaceTrack('camera', sent);
    used = track;
    if (microphone) {
      side.microphone?.stop();
      side.microphone = microphone;
    }
  } catch (failure) {
    microphone?.stop();
    state.errorText = `Не удалось переключить ${audio ? 'микрофон' : 'камеру'}: ${describeError(failure)}`;
  } finally {
    // Whatever of the capture is not in the call is released, so no device stays lit.
    for (const track of capture?.getTracks() ?? []) if (track !== used) track.stop();
  }
}
