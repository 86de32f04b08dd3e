// Accounts for the call tests: the stack's owner and invited friends, all members of one
// new room. Runs inside the stack's namespace, trusting its CA (scripts/stack exec).
import { call as post, type CallCredentials } from '../conference/service';

export interface Tokens {
  accessToken: string;
  refreshToken: string;
}

/** The owner (first) and `friends` invited users, all in one new room. */
export async function membersOfOneRoom(
  ownerCode: string,
  names: string[],
): Promise<{ roomId: string; members: Tokens[] }> {
  const [ownerName, ...friendNames] = names;
  const owner = await post<Tokens>('/invitations/activate', { code: ownerCode, name: ownerName });
  const { room } = await post<{ room: { id: string } }>('/rooms', { name: 'Звонок' }, owner.accessToken);
  const members = [owner];
  for (const name of friendNames) {
    const invite = await post<{ code: string }>('/invitations', { roomId: room.id }, owner.accessToken);
    members.push(await post<Tokens>('/invitations/activate', { code: invite.code, name }));
  }
  return { roomId: room.id, members };
}

/** The call credentials the service hands `accessToken`'s user for the room `roomId`. */
export const callCredentials = (accessToken: string, roomId: string) =>
  post<CallCredentials>('/calls/credentials', { roomId }, accessToken);
