// The application view's state: one reactive store that the operations and the screens
// share. Every change of a member redraws what shows it.

import { reactive, shallowRef } from 'vue';
import {
  CAMERA_STORAGE_KEY,
  MIC_STORAGE_KEY,
  OUTPUT_STORAGE_KEY,
  pageStorage,
  readDeviceChoice,
  readNoiseSuppression,
  readShortcutKeys,
  type CallSession,
  type CallStatus,
  type ChatLine,
  type CaptureDevice,
  type MicrophoneFeed,
  type Participant,
  type ReconnectReason,
  type ScreenAudioNote,
  type SystemAudioHandle,
} from '../../call';
import type { ShortcutAvailability, ShortcutKeys } from '../../host/host';
import type { AuthSession, Invitation, PresenceRoom, Room, RoomMember } from '../../service/types';
import { readArrivalNotifications } from './presenceFlows';

export interface AppStateData {
  restoring: boolean;
  session: AuthSession | null;
  roomList: Room[];
  selectedRoom: Room | null;
  busy: boolean;
  errorText: string;
  nameInput: string;
  codeInput: string;
  /** Held as it is (never wrapped in a reactive proxy, which would break its private fields). */
  callSession: CallSession | null;
  callStatus: CallStatus;
  /** Why the call is (re)connecting, shown in words by the call view; null otherwise. */
  callStatusReason: ReconnectReason | null;
  participants: Participant[];
  /** The chat of the current call only; emptied when the call ends. */
  chatLines: ChatLine[];
  chatUnread: number;
  chatOpen: boolean;
  localStream: MediaStream | null;
  screenStream: MediaStream | null;
  micEnabled: boolean;
  cameraEnabled: boolean;
  screenAudioNote: ScreenAudioNote | null;
  devices: CaptureDevice[];
  micDeviceId: string;
  cameraDeviceId: string;
  /** The chosen sound output (calls, chimes, system sound); "" is the system's default. */
  outputDeviceId: string;
  noiseSuppression: boolean;
  /** The keys of the global mute toggle and push-to-talk (KeyboardEvent.code values). */
  shortcuts: ShortcutKeys;
  /** Whether the host can hear those keys in other programs; null before it answered. */
  shortcutAvailability: ShortcutAvailability | null;
  /** The failure of the open dialog, shown inside it next to what caused it. */
  dialogErrorText: string;
  /** A short notice shown for a few seconds (a device left out of the join, a server warning). */
  noticeText: string;
  createRoomOpen: boolean;
  newRoomName: string;
  joinByCodeOpen: boolean;
  joinCodeInput: string;
  inviteDialogOpen: boolean;
  generatedCode: string;
  pendingInvitations: Invitation[];
  memberList: RoomMember[];
  devicesDialogOpen: boolean;
  updateReady: boolean;
  /** Rooms of the user with someone in their call, as the service last told. */
  presenceRooms: PresenceRoom[];
  /** The device dialog's switch: a notification when a friend enters a room's call. */
  arrivalNotifications: boolean;
}

export interface AppState extends AppStateData {
  /** True while a call is up: `callStatus` is "connected" or "reconnecting". */
  readonly inCall: boolean;
}

/**
 * What a sign-in brings into the state, as a fresh store holds it. A sign-out (the user's or
 * a refused renewal) puts all of it back, so nothing of one person (an open dialog, a
 * generated invitation code, a typed code) shows after the next sign-in. The call's own
 * fields are the call's: leaving it empties them. The device choices and the program's
 * switches belong to the machine and stay.
 */
function signInDefaults() {
  return {
    session: null as AuthSession | null,
    roomList: [] as Room[],
    selectedRoom: null as Room | null,
    nameInput: '',
    codeInput: '',
    chatLines: [] as ChatLine[],
    chatUnread: 0,
    chatOpen: false,
    dialogErrorText: '',
    noticeText: '',
    createRoomOpen: false,
    newRoomName: '',
    joinByCodeOpen: false,
    joinCodeInput: '',
    inviteDialogOpen: false,
    generatedCode: '',
    pendingInvitations: [] as Invitation[],
    memberList: [] as RoomMember[],
    devicesDialogOpen: false,
    presenceRooms: [] as PresenceRoom[],
  } satisfies Partial<AppStateData>;
}

export type SignInField = keyof ReturnType<typeof signInDefaults>;

/** Leaves nothing of the signed-out user in the state (the session included). */
export function forgetSignIn(state: AppState): void {
  Object.assign(state, signInDefaults());
}

/** Only reading is needed; a plain browser's localStorage fits. */
export type DeviceChoiceStorage = Pick<Storage, 'getItem'>;

/** A fresh store; the device choices come from the window's local storage. */
export function createAppState(storage: DeviceChoiceStorage | null = pageStorage()): AppState {
  return reactive({
    ...signInDefaults(),
    restoring: true,
    busy: false,
    errorText: '',
    // Held through shallow refs: the store hands these objects back untouched.
    callSession: shallowRef<CallSession | null>(null),
    callStatus: 'ended' as CallStatus,
    callStatusReason: null,
    participants: [],
    localStream: shallowRef<MediaStream | null>(null),
    screenStream: shallowRef<MediaStream | null>(null),
    micEnabled: true,
    cameraEnabled: true,
    screenAudioNote: null,
    devices: [],
    micDeviceId: readDeviceChoice(storage, MIC_STORAGE_KEY),
    cameraDeviceId: readDeviceChoice(storage, CAMERA_STORAGE_KEY),
    outputDeviceId: readDeviceChoice(storage, OUTPUT_STORAGE_KEY),
    noiseSuppression: readNoiseSuppression(storage),
    shortcuts: readShortcutKeys(storage),
    shortcutAvailability: null,
    updateReady: false,
    arrivalNotifications: readArrivalNotifications(storage),
    get inCall(): boolean {
      return this.callStatus === 'connected' || this.callStatus === 'reconnecting';
    },
  }) as AppState;
}

/** Values kept beside the state; changing them redraws nothing. */
export interface AppSideValues {
  /** Participant id → the video view that shows that participant. */
  videoViews: Map<string, HTMLVideoElement>;
  systemAudioHandle: SystemAudioHandle | null;
  /** The microphone the call sends (with or without the noise filter). */
  microphone: MicrophoneFeed | null;
  /** Devices the join switched off only because it could not have them. */
  forcedOff: { microphone: boolean; camera: boolean };
  /** Set once the update check has begun; never cleared in the run. */
  updateCheckStarted: boolean;
  /** The downloaded update, or none. */
  pendingUpdate: object | null;
}

export function createAppSideValues(): AppSideValues {
  return {
    videoViews: new Map(),
    systemAudioHandle: null,
    microphone: null,
    forcedOff: { microphone: false, camera: false },
    updateCheckStarted: false,
    pendingUpdate: null,
  };
}
