// Every user action of the screens, bound to one page's store, service, call engine and
// clipboard. Buttons call these and nothing else, so a screen holds no logic of its own.

import {
  joinRoom,
  leaveCall,
  refreshDevices,
  sayInChat,
  selectDevice,
  selectOutput,
  setChatOpen,
  setNoiseSuppression,
  setShortcutKey,
  startScreenShare,
  stopScreenShare,
  toggleCamera,
  toggleMicrophone,
  type CallReports,
  type ShortcutAction,
} from '../../call';
import { runOperation } from '../operation';
import { CHAT_TEXTS, describeError, deviceSwitchText, leftOutText, NOTICE_TEXTS } from '../texts';
import type { Invitation, Room, RoomMember } from '../../service/types';
import type { ClientContext } from './clientContext';
import { setArrivalNotifications } from './presenceFlows';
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
import { endRefusedSession, signOut, submitSignIn } from './sessionFlows';

export type DeviceKind = 'audioinput' | 'videoinput';

export function createClientActions(context: Omit<ClientContext, 'actions'>) {
  const { state, side, api, call, notices } = context;
  const leave = () => leaveCall(state, side, call.presence);
  // What a running call tells the screens: why it ended (the banner) and the server's words.
  const reports: CallReports = {
    ended: (reason) => {
      state.errorText = describeError(reason);
    },
    // The server's own words are English; the engine has logged them.
    notice: (notice) => notices.show(NOTICE_TEXTS[notice.kind]),
  };
  // The call controls act at once (no busy); a failure shows in the banner over the call.
  const control = (operation: () => Promise<unknown>) => runOperation(state, operation, { busy: false });
  const inDialog = (operation: () => Promise<unknown>, describe?: (failure: unknown) => string) =>
    runOperation(state, operation, { busy: false, errorTo: 'dialogErrorText', describe });
  return {
    signIn: () => submitSignIn(state, api, (text) => notices.show(text)),
    signOut: () => signOut(state, api, leave),
    /** The service refused to renew the sign-in: back to the sign-in screen, saying why. */
    sessionRefused: () => endRefusedSession(state, leave),
    join: async (room: Room) => {
      if (state.inCall || state.callSession) return;
      // The call's room is the one shown during the call.
      state.selectedRoom = room;
      const outcome = await runOperation(state, () => joinRoom(state, side, call, room, reports));
      if (outcome) notices.show(leftOutText(outcome.left));
    },
    leave,
    toggleMicrophone: () => control(() => toggleMicrophone(state, side, call)),
    toggleCamera: () => control(() => toggleCamera(state, side, call)),
    toggleScreenShare: () =>
      control(() => (state.screenStream ? stopScreenShare(state, side) : startScreenShare(state, side, call))),
    /** The chat button of the call controls, and the panel's own close button. */
    setChatOpen: (open: boolean) => setChatOpen(state, open),
    /**
     * Says what was typed in the call's chat. True when it went out (the input is emptied);
     * a failure shows in the banner and the typed text stays.
     */
    sendChat: (typed: string): boolean => {
      try {
        return sayInChat(state.callSession, typed);
      } catch (failure) {
        state.errorText = describeError(failure);
        return false;
      }
    },
    /** A link of a chat line, in the system browser (the host opens http(s) links only). */
    openLink: async (href: string) => {
      try {
        await context.host.openLink(href);
      } catch (failure) {
        console.warn('Unable to open a link:', failure);
        notices.show(CHAT_TEXTS.linkNotOpened);
      }
    },
    /** The top bar's device button and the call view's "Устройства". */
    openDevices: () => {
      state.dialogErrorText = '';
      state.devicesDialogOpen = true;
      return refreshDevices(state, call);
    },
    selectDevice: (kind: DeviceKind, deviceId: string) =>
      inDialog(
        () => selectDevice(state, side, call, kind, deviceId),
        (failure) => deviceSwitchText(kind, failure),
      ),
    /** The device dialog's sound output list. */
    selectOutput: (deviceId: string) => selectOutput(state, call, deviceId),
    /** The device dialog's "Шумоподавление" switch. */
    setNoiseSuppression: (on: boolean) => inDialog(() => setNoiseSuppression(state, side, call, on)),
    /** The device dialog's "Уведомлять, когда друзья заходят в комнату" switch. */
    setArrivalNotifications: (on: boolean) => setArrivalNotifications(state, call.storage, on),
    /** The device dialog's shortcut keys: a captured `KeyboardEvent.code`, or null to clear. */
    setShortcut: (action: ShortcutAction, code: string | null) =>
      inDialog(() => setShortcutKey(state, context.host, call.storage, action, code)),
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
