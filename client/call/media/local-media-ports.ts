// The application state and platform pieces that the local-media and join operations use.
import type { HostBridge } from '../ports';
import type { SystemAudioHandle } from '../system-audio/system-audio-player';

/** What the user operations call on the current call session. */
export interface CallSessionOps {
  connect(roomId: string | number): Promise<void>;
  publish(localId: string, media: MediaStream, label: string): Promise<void>;
  unpublish(localId: string): Promise<void>;
  replaceTrack(localId: string, track: MediaStreamTrack): Promise<MediaStream>;
  leave(): Promise<void>;
}

export interface CaptureDevice {
  deviceId: string;
  label: string;
  kind: string;
}

/** The members of the application view's state that the call operations read and write. */
export interface CallViewState {
  callSession: object | null;
  localStream: MediaStream | null;
  screenStream: MediaStream | null;
  micEnabled: boolean;
  cameraEnabled: boolean;
  devices: CaptureDevice[];
  micDeviceId: string;
  cameraDeviceId: string;
  screenAudioNote: string;
  errorText: string;
}

/** Values kept beside the state (no redraw). */
export interface CallSideValues {
  systemAudioHandle: { stop(): Promise<void> | void } | null;
}

export type MediaDevicesLike = Pick<MediaDevices, 'getUserMedia' | 'getDisplayMedia' | 'enumerateDevices'>;

export interface LocalMediaDeps {
  mediaDevices: MediaDevicesLike;
  host: Pick<HostBridge, 'invoke'>;
  /** The window's local storage, where the device choices persist; null without one. */
  storage: Pick<Storage, 'setItem'> | null;
  startSystemAudio(): Promise<SystemAudioHandle>;
}

/** The session object held in the state, seen through the operations used on it. */
export function sessionOf(state: CallViewState): CallSessionOps | null {
  return state.callSession as CallSessionOps | null;
}
