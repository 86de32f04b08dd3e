// One operation per service endpoint. Each builds the path (identifiers percent-encoded)
// and the JSON body and hands them to apiRequest; none retries, caches or checks the answer.

import { ApiTransport, type RequestDescription } from './apiTransport';
import { encodeId } from './origin';
import type {
  CallCredentialsAnswer,
  CreateInviteAnswer,
  CreateRoomAnswer,
  Id,
  InvitationsAnswer,
  JsonRecord,
  PresenceAnswer,
  PresenceReportAnswer,
  RedeemInviteAnswer,
  RoomMembersAnswer,
  RoomsAnswer,
  TurnCredentialsAnswer,
} from './types';

function post(body: JsonRecord): RequestDescription {
  return { method: 'POST', body: JSON.stringify(body) };
}

const DELETE: RequestDescription = { method: 'DELETE' };

export class ApiClient extends ApiTransport {
  rooms(): Promise<RoomsAnswer> {
    return this.apiRequest('/rooms');
  }

  invitations(roomId: Id): Promise<InvitationsAnswer> {
    return this.apiRequest(`/invitations?roomId=${encodeId(roomId)}`);
  }

  roomMembers(roomId: Id): Promise<RoomMembersAnswer> {
    return this.apiRequest(`/rooms/${encodeId(roomId)}/members`);
  }

  async revokeRoomMember(roomId: Id, userId: Id): Promise<void> {
    await this.apiRequest(`/rooms/${encodeId(roomId)}/members/${encodeId(userId)}`, DELETE);
  }

  callCredentials(roomId: Id): Promise<CallCredentialsAnswer> {
    return this.apiRequest('/calls/credentials', post({ roomId }));
  }

  turnCredentials(): Promise<TurnCredentialsAnswer> {
    return this.apiRequest('/calls/turn-credentials');
  }

  /** The name goes as typed: the service decides what spaces mean. */
  createRoom(name: string): Promise<CreateRoomAnswer> {
    return this.apiRequest('/rooms', post({ name }));
  }

  createInvite(roomId: Id): Promise<CreateInviteAnswer> {
    return this.apiRequest('/invitations', post({ roomId }));
  }

  redeemInvite(code: string): Promise<RedeemInviteAnswer> {
    return this.apiRequest('/invitations/redeem', post({ code: code.trim() }));
  }

  async revokeInvite(invitationId: Id): Promise<void> {
    await this.apiRequest(`/invitations/${encodeId(invitationId)}`, DELETE);
  }

  async revokeUser(userId: Id): Promise<void> {
    await this.apiRequest(`/users/${encodeId(userId)}`, DELETE);
  }

  /** "I am in this room's call": starts or refreshes the own presence there. */
  reportPresence(roomId: Id): Promise<PresenceReportAnswer> {
    return this.apiRequest(`/rooms/${encodeId(roomId)}/presence`, { method: 'PUT' });
  }

  /** "I left this room's call"; succeeds also when none was reported. */
  async endPresence(roomId: Id): Promise<void> {
    await this.apiRequest(`/rooms/${encodeId(roomId)}/presence`, DELETE);
  }

  /** Who is in the calls of the rooms the user can see, now. */
  presence(): Promise<PresenceAnswer> {
    return this.apiRequest('/presence');
  }

  /** The push channel of presence changes (server-sent events), unread. */
  openPresenceStream(signal: AbortSignal): Promise<Response> {
    return this.openStream('/presence/stream', signal);
  }

  /**
   * Ends the session on the service when it can (every failure of the request is ignored),
   * forgets the tokens and empties the host's saved sign-in. Only the host's failure comes
   * back.
   */
  async logout(): Promise<void> {
    try {
      await this.apiRequest('/session/logout', post({ refreshToken: this.heldRefreshToken }));
    } catch {
      // Signing out must work without the service: the local sign-out goes on.
    }
    this.clearTokens();
    await this.host.clearSavedSession();
  }
}
