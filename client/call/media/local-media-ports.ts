// The application state and platform pieces that the local-media and join operations use.
import type { HostClient } from '../../host/host';
import type { FeedDeps, MicrophoneFeed } from '../noise/microphone-feed';
import type { SystemAudioHandle } from '../system-audio/system-audio-player';
import type { ScreenAudioNote } from './screen-share';

/** What the user operations call on the current call session. */
export interface CallSessionOps {
  /** The conference connection's id: the own entry of the participant list has it. */
  readonly id: string;
  connect(roomId: string | number): Promise<void>;
  publish(localId: string, media: MediaStream, label: string): Promise<void>;
  unpublish(localId: string): Promise<void>;
  replaceTrack(localId: string, track: MediaStreamTrack): Promise<MediaStream>;
  removeTrack(localId: string, kind: 'audio' | 'video'): Promise<MediaStream>;
  /** What the others are told of this member's camera and microphone. */
  setOwnState(state: { camera: boolean; microphone: boolean }): void;
  /** A chat line to everyone in the call; fails outside a joined connection. */
  sendChat(text: string): void;
  leave(): Promise<void>;
}

export interface CaptureDevice {
  deviceId: string;
  label: string;
  kind: string;
}

/** The members of the application view's state that the call operations read and write. */
export interface CallViewState {
  callSession: CallSessionOps | null;
  localStream: MediaStream | null;
  screenStream: MediaStream | null;
  micEnabled: boolean;
  cameraEnabled: boolean;
  devices: CaptureDevice[];
  micDeviceId: string;
  cameraDeviceId: string;
  /** The chosen sound output; "" is the system's default. */
  outputDeviceId: string;
  /** How the running share carries the computer's sound; null without a share. */
  screenAudioNote: ScreenAudioNote | null;
  /** The microphone goes through the noise filter (the user's switch, remembered). */
  noiseSuppression: boolean;
}

/** Values kept beside the state (no redraw). */
export interface CallSideValues {
  systemAudioHandle: SystemAudioHandle | null;
  /** The microphone the call sends, while a call has one. */
  microphone: MicrophoneFeed | null;
  /** Switched off by the join only because the device could not be had; on again after the call. */
  forcedOff: { microphone: boolean; camera: boolean };
}

export type MediaDevicesLike = Pick<MediaDevices, 'getUserMedia' | 'getDisplayMedia' | 'enumerateDevices'>;

export interface LocalMediaDeps {
  mediaDevices: MediaDevicesLike;
  host: Pick<HostClient, 'windowsVersion'>;
  /** The window's local storage, where the device choices persist; null without one. */
  storage: Pick<Storage, 'setItem'> | null;
  /** Labels of unnamed devices by kind ("audioinput", …), worded by the view. */
  deviceLabels?: Readonly<Record<string, string>>;
  startSystemAudio(): Promise<SystemAudioHandle>;
  microphone: MicrophoneDeps;
}

/** The noise filter and a maker of streams (the page's MediaStream), for the sent microphone. */
export interface MicrophoneDeps extends FeedDeps {
  createMediaStream(tracks: MediaStreamTrack[]): MediaStream;
}
