// Galène relays each "setdata" to the other members from a goroutine of its own, so two
// quick changes of one member can reach another in either order, and the older one would
// stay. The user data this client sets carries `seq`, which grows with every change it
// sets on its connection; data older than what is held for that user id is dropped. The
// count starts again on a new connection, and so does the id the others hold it under.
// Data without `seq` (an older program) is taken as it comes: there is nothing to order it
// by. The server keeps a member's keys between changes, so `seq` never drops out of it.
import { isPlainObject } from './users';

export const USER_DATA_SEQ = 'seq';

export function userDataSeq(data: unknown): number | null {
  if (!isPlainObject(data)) return null;
  const seq = data[USER_DATA_SEQ];
  return typeof seq === 'number' && Number.isFinite(seq) ? seq : null;
}

/** Whether `incoming` is older than `held`, the data held for the same user id. */
export function isStaleUserData(held: unknown, incoming: unknown): boolean {
  const had = userDataSeq(held);
  const got = userDataSeq(incoming);
  return had !== null && got !== null && got < had;
}

/** Numbers the user data one connection sets. */
export class UserDataCounter {
  private last = 0;

  stamp(data: Record<string, unknown>): Record<string, unknown> {
    this.last += 1;
    return { ...data, [USER_DATA_SEQ]: this.last };
  }
}
