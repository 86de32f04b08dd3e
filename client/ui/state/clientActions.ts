// Every user action of the screens, bound to one page's store, service, call engine and
// clipboard. Buttons call these and nothing else, so a screen holds no logic of its own.

import {
  joinRoom,
  leaveCall,
  refreshDevices,
  selectDevice,
  setNoiseSuppression,
  startScreenShare,
  stopScreenShare,
  toggleCamera,
  toggleMicrophone,
} from '../../call';
import type { Invitation, Room, RoomMember } from '../../service/types';
import type { ClientContext } from './clientContext';
import {
  copyInvitationCode,
  createInvitation,
  openInviteDialog,
  revokeInvitation,
  revokeMember,
  selectRoom,
  showHelp,
  submitCreateRoom,
  submitJoinByCode,
} from './roomFlows';
import { signOut, submitSignIn } from './sessionFlows';

export type DeviceKind = 'audioinput' | 'videoinput';

export function createClientActions(context: Omit<ClientContext, 'actions'>) {
  const { state, side, api, call } = context;
  const leave = () => leaveCall(state, side);
  return {
    signIn: () => submitSignIn(state, api),
    signOut: () => signOut(state, api, leave),
    join: (room: Room) => joinRoom(state, side, call, room),
    leave,
    toggleMicrophone: () => toggleMicrophone(state),
    toggleCamera: () => toggleCamera(state),
    toggleScreenShare: () => (state.screenStream ? stopScreenShare(state, side) : startScreenShare(state, side, call)),
    /** The top bar's device button and the call view's "Устройства". */
    openDevices: () => {
      state.devicesDialogOpen = true;
      return refreshDevices(state, call);
    },
    selectDevice: (kind: DeviceKind, deviceId: string) => selectDevice(state, side, call, kind, deviceId),
    /** The device dialog's "Шумоподавление" switch. */
    setNoiseSuppression: (on: boolean) => setNoiseSuppression(state, side, call, on),
    selectRoom: (room: Room) => selectRoom(state, room),
    createRoom: () => submitCreateRoom(state, api),
    joinByCode: () => submitJoinByCode(state, api),
    openInvite: () => openInviteDialog(state),
    createInvitation: () => createInvitation(state, api),
    revokeInvitation: (invitation: Invitation) => revokeInvitation(state, api, invitation),
    revokeMember: (member: RoomMember) => revokeMember(state, api, member),
    copyCode: () => copyInvitationCode(state, context.clipboard),
    showHelp: () => showHelp(state),
  };
}

export type ClientActions = ReturnType<typeof createClientActions>;
