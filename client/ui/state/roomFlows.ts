// The room actions of the sidebar, the room panel and the room dialogs, as plain functions
// over the store so they run (and are tested) without any screen. A dialog's failure shows
// inside the dialog (dialogErrorText) and the dialog stays open with what was typed; the
// rest goes to the banner.

import { runOperation } from '../operation';
import { describeError } from '../texts';
import type { ApiClient } from '../../service/apiClient';
import type { Invitation, Room, RoomMember } from '../../service/types';
import type { AppState } from './appState';

/** An invitation made here is shown as valid for a year until the next load says better. */
export const INVITATION_LIFETIME_S = 365 * 24 * 60 * 60;
export const HELP_TEXT = 'Если что-то не получается, попросите владельца комнаты выдать новое приглашение.';
export const COPY_FAILED_TEXT = 'Не удалось скопировать приглашение.';

/** A success answer without what the screens read: worded as any unknown failure. */
class IncompleteAnswer extends Error {
  override readonly name = 'IncompleteAnswer';
}

/** The clipboard's one operation used here (navigator.clipboard in the app). */
export interface ClipboardLike {
  writeText(text: string): Promise<void>;
}

/** A click on a room row; the selection stays put during a call. */
export function selectRoom(state: AppState, room: Room): void {
  if (!state.inCall) state.selectedRoom = room;
}

/** The room shown: the selected room's current record in the list (its count may change). */
export function shownRoom(state: AppState): Room | null {
  const selected = state.selectedRoom;
  if (selected === null) return null;
  return state.roomList.find((room) => room.id === selected.id) ?? selected;
}

export function showHelp(state: AppState): void {
  state.errorText = HELP_TEXT;
}

/** Both openers of the invitation dialog start from an empty code. */
export function openInviteDialog(state: AppState): void {
  state.generatedCode = '';
  state.dialogErrorText = '';
  state.inviteDialogOpen = true;
}

export async function submitCreateRoom(state: AppState, api: ApiClient): Promise<void> {
  const session = state.session;
  await runOperation(
    state,
    async () => {
      const { room } = await api.createRoom(state.newRoomName);
      if (state.session !== session) return; // signed out meanwhile: the room shows at the next load
      if (room === undefined) throw new IncompleteAnswer('the room answer has no room');
      state.roomList = [...state.roomList, room];
      // During a call the selection stays on the call's room, whose name the call view shows.
      if (!state.inCall) state.selectedRoom = room;
      state.createRoomOpen = false;
      state.newRoomName = '';
    },
    { errorTo: 'dialogErrorText', relevant: () => state.session === session },
  );
}

export async function submitJoinByCode(state: AppState, api: ApiClient): Promise<void> {
  const session = state.session;
  // The dialog stays open with the code after a failure; a redeemed room shows at the next load.
  await runOperation(
    state,
    async () => {
      const { roomId } = await api.redeemInvite(state.joinCodeInput);
      const { rooms } = await api.rooms();
      if (state.session !== session) return;
      const list = Array.isArray(rooms) ? rooms : [];
      state.roomList = list;
      state.selectedRoom = list.find((room) => room.id === roomId) ?? null;
      state.joinCodeInput = '';
      state.joinByCodeOpen = false;
    },
    { errorTo: 'dialogErrorText', relevant: () => state.session === session },
  );
}

export async function createInvitation(state: AppState, api: ApiClient, now: () => number = Date.now): Promise<void> {
  const room = state.selectedRoom;
  if (room === null) return;
  const session = state.session;
  state.generatedCode = '';
  await runOperation(
    state,
    async () => {
      const answer = await api.createInvite(room.id);
      // A code for a room or a session that is no longer on screen is not shown.
      if (state.session !== session || state.selectedRoom?.id !== room.id) return;
      if (typeof answer.code !== 'string' || answer.id === undefined) {
        throw new IncompleteAnswer('the invitation answer has no code or id');
      }
      state.generatedCode = answer.code;
      const made: Invitation = {
        id: answer.id,
        roomId: room.id,
        roomName: answer.roomName ?? room.name,
        expiresAt: Math.floor(now() / 1000) + INVITATION_LIFETIME_S,
      };
      state.pendingInvitations = [made, ...state.pendingInvitations];
    },
    { errorTo: 'dialogErrorText', relevant: () => state.session === session },
  );
}

export async function revokeInvitation(state: AppState, api: ApiClient, invitation: Invitation): Promise<void> {
  await runOperation(
    state,
    async () => {
      await api.revokeInvite(invitation.id);
      state.pendingInvitations = state.pendingInvitations.filter((entry) => entry.id !== invitation.id);
    },
    { errorTo: 'dialogErrorText', busy: false },
  );
}

export async function revokeMember(state: AppState, api: ApiClient, member: RoomMember): Promise<void> {
  const room = state.selectedRoom;
  if (room === null || member.owner) return;
  await runOperation(
    state,
    async () => {
      await api.revokeRoomMember(room.id, member.id);
      state.memberList = state.memberList.filter((entry) => entry.id !== member.id);
      // The count of the room the member was revoked from, even if another is selected now.
      state.roomList = state.roomList.map((entry) =>
        entry.id === room.id ? { ...entry, members: Math.max(0, entry.members - 1) } : entry,
      );
    },
    { errorTo: 'dialogErrorText', busy: false },
  );
}

export async function copyInvitationCode(state: AppState, clipboard: ClipboardLike | null): Promise<void> {
  state.dialogErrorText = '';
  try {
    if (clipboard === null) throw new Error('no clipboard');
    await clipboard.writeText(state.generatedCode);
  } catch (failure) {
    console.warn('Unable to copy the invitation code:', failure);
    state.dialogErrorText = COPY_FAILED_TEXT;
  }
}

/**
 * Loads the invitation dialog's two lists while it is open for a room, for an owner. An
 * answer that arrives after the dialog closed, or the room or the session changed, is
 * dropped; the lists are never emptied, so a dialog opened again shows the last ones.
 */
export class InvitationsLoader {
  private generation = 0;

  constructor(
    private readonly state: AppState,
    private readonly api: ApiClient,
  ) {}

  async run(): Promise<void> {
    const generation = ++this.generation;
    const { state } = this;
    const room = state.selectedRoom;
    if (!state.inviteDialogOpen || room === null || state.session?.user.owner !== true) return;
    try {
      const [invitations, members] = await Promise.all([this.api.invitations(room.id), this.api.roomMembers(room.id)]);
      if (generation !== this.generation) return;
      state.pendingInvitations = Array.isArray(invitations.invitations) ? invitations.invitations : [];
      state.memberList = Array.isArray(members.members) ? members.members : [];
    } catch (failure) {
      if (generation === this.generation) state.dialogErrorText = describeError(failure);
    }
  }

  dispose(): void {
    this.generation++;
  }
}

/** DD.MM.YYYY in the computer's time zone, from whole seconds since 1970. */
export function formatExpiry(expiresAt: number): string {
  const date = new Date(expiresAt * 1000);
  const two = (value: number) => String(value).padStart(2, '0');
  return `${two(date.getDate())}.${two(date.getMonth() + 1)}.${date.getFullYear()}`;
}
