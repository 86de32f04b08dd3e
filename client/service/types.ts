// Records that travel between the client layer and the service, member by member as the
// client reads and writes them. Identifiers are opaque JSON values: kept as sent, compared
// with ===, and encoded as URI components when they go into a path or query.

/** A parsed JSON answer. An empty or non-JSON body is the empty record. */
export type JsonRecord = Record<string, unknown>;

/** An identifier as the service sent it (a text or a number; never converted). */
export type Id = string | number;

export interface SessionUser {
  name: string;
  /** One flag for the whole account: shows or hides every owner control. */
  owner: boolean;
}

export interface AuthSession {
  accessToken: string;
  refreshToken: string;
  user: SessionUser;
}

export interface Room {
  id: Id;
  name: string;
  /** How many users have access to the room. */
  members: number;
}

export interface Invitation {
  id: Id;
  roomId: Id;
  roomName: string;
  /** End of validity, whole seconds since 1970-01-01 00:00 UTC. */
  expiresAt: number;
}

export interface RoomMember {
  id: Id;
  name: string;
  /** The room's owner; an owner's row has no revoke button. */
  owner: boolean;
}

/** An ICE server in the standard WebRTC form. */
export interface IceServerRecord {
  urls: string | string[];
  username?: string;
  credential?: string;
}

export interface TurnCredentials {
  iceServers: IceServerRecord[];
  /** Seconds since 1970-01-01 00:00 UTC; 0 or missing means no scheduled renewal. */
  turnExpiresAt?: number;
}

export interface CallCredentials extends TurnCredentials {
  group: string;
  username: string;
  authServer: string;
  groupLocation: string;
  joinCode: string;
  websocketUrl: string;
}

// Answers of the endpoints. The operations never check that a member is present (the
// service is trusted to send it, and callers decide what a missing member means), so every
// member is optional here and the rest of the record is kept.
export type Answer<T> = Partial<T> & JsonRecord;

export type RoomsAnswer = Answer<{ rooms: Room[] }>;
export type InvitationsAnswer = Answer<{ invitations: Invitation[] }>;
export type RoomMembersAnswer = Answer<{ members: RoomMember[] }>;
export type CreateRoomAnswer = Answer<{ room: Room }>;
export type CreateInviteAnswer = Answer<{ id: Id; code: string; roomName: string }>;
export type RedeemInviteAnswer = Answer<{ roomId: Id }>;
export type CallCredentialsAnswer = Answer<CallCredentials>;
export type TurnCredentialsAnswer = Answer<TurnCredentials>;

/** One person in a room's call. Two devices of one user are listed once. */
export interface PresencePerson {
  userId: Id;
  name: string;
  /** When this person entered, seconds since 1970-01-01 00:00 UTC. */
  since: number;
  /** The signed-in user themself (on this or another device). */
  self: boolean;
}

/** Who is in one room's call; `people` empty and `since` 0: the call there ended. */
export interface PresenceRoom {
  roomId: Id;
  /** When the call began: the earliest present person's `since`. */
  since: number;
  /** Ordered by `since`, then name. */
  people: PresencePerson[];
}

export type PresenceAnswer = Answer<{ rooms: PresenceRoom[] }>;
export type PresenceReportAnswer = Answer<{ heartbeatSeconds: number; expiresInSeconds: number }>;
