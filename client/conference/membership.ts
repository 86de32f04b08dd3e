// The group side of the server's messages: "joined", "user", and the refusal of
// file transfers, which this client does not offer.
import type { ConnectionCore } from './core';
import { ConferenceError } from './errors';
import { isStaleUserData } from './user-data';
import { isPlainObject, newUserRecord, stringList } from './users';

export type ServerMessage = Record<string, unknown>;

export function text(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

// The server's message for the user is a text; anything else is passed on as its JSON so
// that the slot keeps one type.
function valueText(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  return typeof value === 'string' ? value : JSON.stringify(value);
}

/** Empties the users table, announcing each departure. */
export function deleteAllUsers(sc: ConnectionCore): void {
  for (const id of [...sc.users.keys()]) {
    sc.users.delete(id);
    sc.onuser?.call(sc, id, 'delete');
  }
}

export function gotJoined(sc: ConnectionCore, m: ServerMessage): void {
  const kind = text(m.kind) ?? '';
  const group = text(m.group) ?? '';
  // A redirect refuses the join here and names another server (in the message's value);
  // the owner decides what to do with it, so it ends the membership like a refusal.
  if (kind === 'leave' || kind === 'fail' || kind === 'redirect') {
    deleteAllUsers(sc);
    sc.username = null;
    sc.permissions = [];
    sc.rtcConfiguration = null;
    // The group stays recorded: a later "join" on this connection is refused below.
  } else if (kind === 'join' || kind === 'change') {
    if (kind === 'join' && sc.group !== null) throw new ConferenceError('Joined multiple groups');
    if (kind === 'change' && group !== sc.group) {
      sc.log('join(change) for inconsistent group');
      return;
    }
    sc.group = group;
    sc.username = text(m.username);
    sc.permissions = stringList(m.permissions);
    sc.rtcConfiguration = isPlainObject(m.rtcConfiguration) ? (m.rtcConfiguration as RTCConfiguration) : null;
  }
  sc.onjoined?.call(
    sc,
    kind,
    group,
    stringList(m.permissions),
    isPlainObject(m.status) ? m.status : {},
    isPlainObject(m.data) ? m.data : {},
    text(m.error),
    valueText(m.value),
  );
}

export function gotUser(sc: ConnectionCore, m: ServerMessage): void {
  const kind = text(m.kind) ?? '';
  const id = text(m.id) ?? '';
  const username = text(m.username);
  const fresh = () => newUserRecord(m.username, m.permissions, m.data);
  switch (kind) {
    case 'add':
      if (sc.users.has(id)) sc.log('Duplicate user', id, username);
      sc.users.set(id, fresh());
      break;
    case 'change': {
      const user = sc.users.get(id);
      if (!user) {
        sc.log('Unknown user', id, username);
        sc.users.set(id, fresh());
      } else {
        const { username: name, permissions, data } = fresh();
        Object.assign(user, { username: name, permissions });
        // A change overtaken by a later one (user-data.ts): its name and permissions are
        // still the server's word, its data no longer.
        if (!isStaleUserData(user.data, data)) user.data = data;
      }
      break;
    }
    case 'delete':
      if (!sc.users.has(id)) sc.log('Unknown user', id, username);
      sc.users.delete(id);
      break;
    default:
      sc.log('Unknown user action', kind);
      return;
  }
  sc.onuser?.call(sc, id, kind);
}

export function gotUserMessage(sc: ConnectionCore, m: ServerMessage): void {
  if (m.kind !== 'filetransfer') {
    sc.onusermessage?.call(sc, m);
    return;
  }
  const value = isPlainObject(m.value) ? m.value : {};
  if (value.type !== 'invite') {
    sc.log('Unexpected file transfer message', value.type);
    return;
  }
  const version = value.version;
  const message =
    Array.isArray(version) && version.includes('1')
      ? 'this client does not implement file transfer'
      : `Unknown protocol version ${String(version)}; perhaps you need to upgrade your client ?`;
  sc.send({
    type: 'usermessage',
    source: sc.id,
    dest: m.source,
    username: sc.username,
    kind: 'filetransfer',
    value: { type: 'cancel', id: value.id, message },
  });
}
