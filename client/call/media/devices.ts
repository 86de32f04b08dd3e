// Microphone, camera and sound output: the on/off switches, the device list, and
// switching a device during a call without a new offer.
import { MicrophoneFeed } from '../noise/microphone-feed';
import { CallError, deviceFailure } from '../outcome';
import { type CallSideValues, type CallViewState, type LocalMediaDeps } from './local-media-ports';

/** Where the device choices persist (the window's local storage). */
export const MIC_STORAGE_KEY = 'tamsell.mic';
export const CAMERA_STORAGE_KEY = 'tamsell.camera';
export const OUTPUT_STORAGE_KEY = 'tamsell.output';

/** A stored device choice; empty (the system default) when none is stored or storage refuses. */
export function readDeviceChoice(storage: Pick<Storage, 'getItem'> | null, key: string): string {
  try {
    return storage?.getItem(key) ?? '';
  } catch {
    return '';
  }
}

type DeviceKind = 'audioinput' | 'videoinput';

/** The kinds of device the dialog lists: inputs of the call and the sound output. */
const LISTED_KINDS = new Set(['audioinput', 'videoinput', 'audiooutput']);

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

type ToggleDeps = Pick<LocalMediaDeps, 'mediaDevices' | 'microphone'>;

/**
 * The microphone switch. Outside a call only the flag changes; the next join starts with it.
 * In a call with a microphone the sent track is muted or unmuted; a call that joined
 * without one captures it now (it may have been plugged in or allowed since), and a
 * failure says why as a CallError of the microphone.
 */
export async function toggleMicrophone(state: CallViewState, side: CallSideValues, deps: ToggleDeps): Promise<void> {
  const session = state.callSession;
  const tracks = state.localStream?.getAudioTracks() ?? [];
  if (!session || !state.localStream || tracks.length > 0 || state.micEnabled) {
    state.micEnabled = !state.micEnabled;
    for (const track of tracks) track.enabled = state.micEnabled;
    session?.setOwnState({ camera: state.cameraEnabled, microphone: state.micEnabled });
    return;
  }
  let capture: MediaStream;
  try {
    capture = await deps.mediaDevices.getUserMedia({ audio: audioConstraints(state.micDeviceId) });
  } catch (failure) {
    throw deviceFailure(failure, 'microphone');
  }
  const track = capture.getAudioTracks()[0];
  if (!track) throw new CallError('device-failed', 'the microphone capture has no audio track', 'microphone');
  const feed = await MicrophoneFeed.open(track, state.noiseSuppression, deps.microphone);
  try {
    feed.track.enabled = true;
    const media = await session.replaceTrack('camera', feed.track);
    if (state.callSession !== session) throw new CallError('stream-closed', 'the call ended meanwhile');
    state.localStream = media;
    side.microphone?.stop();
    side.microphone = feed;
    side.forcedOff.microphone = false;
    state.micEnabled = true;
    session.setOwnState({ camera: state.cameraEnabled, microphone: true });
  } catch (failure) {
    feed.stop();
    throw failure;
  }
}

/**
 * The camera switch, in a call only. Off takes the picture out of what is sent (no black
 * frames: the others see no video and show the initial) and releases the camera, so its
 * light goes out; on captures it again and puts it back without a new offer, or with one
 * when the call started without a camera.
 */
export async function toggleCamera(state: CallViewState, side: CallSideValues, deps: ToggleDeps): Promise<void> {
  const session = state.callSession;
  if (!session || !state.localStream) return;
  if (state.cameraEnabled) {
    state.cameraEnabled = false;
    session.setOwnState({ camera: false, microphone: state.micEnabled });
    try {
      state.localStream = await session.removeTrack('camera', 'video');
    } catch (failure) {
      // The stream is gone with the call; the leave releases what is left.
      if (!(failure instanceof CallError)) throw failure;
    }
    return;
  }
  let capture: MediaStream;
  try {
    capture = await deps.mediaDevices.getUserMedia({ video: videoConstraints(state.cameraDeviceId) });
  } catch (failure) {
    throw deviceFailure(failure, 'camera');
  }
  const track = capture.getVideoTracks()[0];
  try {
    if (!track) throw new CallError('device-failed', 'the camera capture has no video track', 'camera');
    const media = await session.replaceTrack('camera', track);
    if (state.callSession !== session) throw new CallError('stream-closed', 'the call ended meanwhile');
    state.localStream = media;
    state.cameraEnabled = true;
    side.forcedOff.camera = false;
    session.setOwnState({ camera: true, microphone: state.micEnabled });
  } catch (failure) {
    for (const each of capture.getTracks()) each.stop();
    throw failure;
  }
}

/**
 * The device list. A device the platform does not name yet (before any permission) gets
 * the view's word for its kind (`deps.deviceLabels`), or no label.
 */
export async function refreshDevices(
  state: CallViewState,
  deps: Pick<LocalMediaDeps, 'mediaDevices' | 'deviceLabels'>,
): Promise<void> {
  try {
    const all = await deps.mediaDevices.enumerateDevices();
    state.devices = all
      .filter((d) => LISTED_KINDS.has(d.kind))
      .map((d) => ({ deviceId: d.deviceId, label: d.label || (deps.deviceLabels?.[d.kind] ?? ''), kind: d.kind }));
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
  // A device that is off is only chosen: it is captured when it is switched on.
  if (audio ? state.localStream.getAudioTracks().length === 0 : !state.cameraEnabled) return;
  let capture: MediaStream | null = null;
  let microphone: MicrophoneFeed | null = null;
  let used: MediaStreamTrack | null = null;
  try {
    try {
      capture = await deps.mediaDevices.getUserMedia(
        audio ? { audio: audioConstraints(deviceId) } : { video: videoConstraints(deviceId) },
      );
    } catch (failure) {
      throw deviceFailure(failure, audio ? 'microphone' : 'camera');
    }
    const track = capture.getTracks()[0];
    if (!track) throw new CallError('device-failed', 'the capture has no track', audio ? 'microphone' : 'camera');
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
    throw failure;
  } finally {
    // Whatever of the capture is not in the call is released, so no device stays lit.
    for (const track of capture?.getTracks() ?? []) if (track !== used) track.stop();
  }
}

/**
 * The sound output: chosen and remembered; the call's sound follows the store's value
 * (client/ui applies it to the call's audio graph where the page can route sound).
 */
export function selectOutput(
  state: Pick<CallViewState, 'outputDeviceId'>,
  deps: Pick<LocalMediaDeps, 'storage'>,
  deviceId: string,
): void {
  state.outputDeviceId = deviceId;
  try {
    deps.storage?.setItem(OUTPUT_STORAGE_KEY, deviceId);
  } catch {
    // A refused storage only loses the choice for the next start.
  }
}
