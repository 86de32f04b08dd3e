// The call engine as the application view uses it: the user operations, and the wiring of
// the call session, the system sound player and the platform in the running app.
import { ServerConnection } from '../conference';
import type { HostClient } from '../host/host';
import type { NetworkEvents } from './ports';
import type { JoinDeps } from './join-leave';
import { PresenceReport, type PresenceApi } from './presence/presence-report';
import type { MediaDevicesLike, MicrophoneDeps } from './media/local-media-ports';
import { createRnnoiseFilters } from './noise/rnnoise-filter';
import { CallSession, type CallApi } from './session/call-session';
import { startSystemAudio } from './system-audio/system-audio-player';
import { SYSTEM_AUDIO_WORKLET_URL } from './system-audio/worklet-url';

export { joinRoom, leaveCall } from './join-leave';
export type { CallReports, JoinDeps, JoinOutcome, JoinState, PresenceEnd } from './join-leave';
export { PresenceReport, DEFAULT_HEARTBEAT_SECONDS, LEAVE_WAIT_MS } from './presence/presence-report';
export type { PresenceApi } from './presence/presence-report';
export { CallError, deviceFailure, failureDetail } from './outcome';
export type { CallErrorKind, DeviceRole, ReconnectReason, ServerNotice } from './outcome';
export {
  toggleMicrophone,
  toggleCamera,
  refreshDevices,
  selectDevice,
  selectOutput,
  readDeviceChoice,
  MIC_STORAGE_KEY,
  CAMERA_STORAGE_KEY,
  OUTPUT_STORAGE_KEY,
} from './media/devices';
export { startScreenShare, stopScreenShare } from './media/screen-share';
export type { ScreenAudioNote } from './media/screen-share';
export { setNoiseSuppression } from './media/microphone';
export { readNoiseSuppression, NOISE_SUPPRESSION_STORAGE_KEY } from './noise/preference';
export type { CreateNoiseFilter, MicrophoneFeed, NoiseFilter } from './noise/microphone-feed';
export type { CallSessionOps, CallSideValues, CallViewState, CaptureDevice } from './media/local-media-ports';
export { CallSession } from './session/call-session';
export { addChatLine, clearChat, sayInChat, setChatOpen, MAX_CHAT_LINES, MAX_CHAT_TEXT } from './chat/chat-log';
export type { ChatLine, ChatState } from './chat/chat-log';
export type { CallApi, CallStatus, CallSessionCallbacks, OwnMediaState, StatsSource } from './session/call-session';
export type { Participant } from './session/remote-media';
export type { TileReport } from './video/layer-reception';
export { startSystemAudio } from './system-audio/system-audio-player';
export { CallAudio, LEVEL_INTERVAL_MS } from './audio/call-audio';
export type { CallAudioOptions } from './audio/call-audio';
export { ChimeTracker } from './audio/chime';
export { LinkWatch, LINK_INTERVAL_MS } from './quality/link-watch';
export type { LinkState, StatsSourcesLike } from './quality/link-watch';
export { classifyLink, FAIR_LIMITS, POOR_LIMITS } from './quality/link-quality';
export type { LinkFigures, LinkQuality } from './quality/link-quality';
export { VolumeStore, VOLUME_STORAGE_KEY, MAX_VOLUME, DEFAULT_VOLUME, clampVolume } from './audio/volume-store';
export type { VolumeStorage } from './audio/volume-store';
export type { SystemAudioHandle } from './system-audio/system-audio-player';
export { ShortcutMute } from './shortcuts/shortcut-mute';
export type { MicrophoneSwitch } from './shortcuts/shortcut-mute';
export { readShortcutKeys, SHORTCUTS_STORAGE_KEY } from './shortcuts/shortcut-keys';
export { registerShortcuts, setShortcutKey, ShortcutError } from './shortcuts/shortcut-settings';
export type { ShortcutAction, ShortcutSettings } from './shortcuts/shortcut-settings';

export interface CallEngineOptions {
  api: CallApi & PresenceApi;
  host: HostClient;
  /** Host name of the service's TURN servers; the build's setting by default. */
  turnHost?: string;
  mediaDevices?: MediaDevicesLike;
  storage?: Pick<Storage, 'setItem'> | null;
  network?: NetworkEvents | null;
  createConnection?: () => ServerConnection;
  /** The microphone's noise filter and stream maker; RNNoise and the page's MediaStream by default. */
  microphone?: MicrophoneDeps;
  /** Labels of unnamed devices by kind, in the view's words. */
  deviceLabels?: Readonly<Record<string, string>>;
}

/** What joinRoom and the media operations need, bound to the running page. */
export function createCallEngineDeps(options: CallEngineOptions): JoinDeps {
  const turnHost = options.turnHost ?? import.meta.env.VITE_TAMSELL_TURN_HOST ?? '';
  const network = options.network === undefined ? (typeof window === 'undefined' ? null : window) : options.network;
  return {
    get mediaDevices() {
      return options.mediaDevices ?? navigator.mediaDevices;
    },
    host: options.host,
    storage: options.storage === undefined ? pageStorage() : options.storage,
    deviceLabels: options.deviceLabels,
    microphone: options.microphone ?? pageMicrophone(),
    presence: new PresenceReport(options.api),
    startSystemAudio: () => startSystemAudio({ host: options.host, workletUrl: SYSTEM_AUDIO_WORKLET_URL }),
    createSession: (callbacks) =>
      new CallSession(callbacks, {
        api: options.api,
        createConnection: options.createConnection ?? (() => new ServerConnection()),
        turnHost,
        network,
      }),
  };
}

function pageMicrophone(): MicrophoneDeps {
  return {
    createNoiseFilter: createRnnoiseFilters(),
    log: (...parts) => console.warn(...parts),
    createMediaStream: (tracks) => new MediaStream(tracks),
  };
}

/** The window's local storage, or none where the page has none or refuses it (SecurityError). */
export function pageStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
