// An operator of a room's conference group, as production has one: a member whose join token
// carries "op", signed with the stack's own token key (the key whose public half the group
// file names). Through it the real server kicks, changes permissions and sends warnings
// and errors, exactly as it would for an operator of a deployment.
import { createPrivateKey, sign } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ConferenceConnection } from './conference.mjs';

const b64url = (value) => Buffer.from(typeof value === 'string' ? value : JSON.stringify(value)).toString('base64url');

/**
 * A join token for `location` (a group URL, e.g. a call's groupLocation) signed with the
 * stack's ES256 key in the stack folder `stackDir`; it lives 30 s, like the service's.
 */
export function operatorToken(
  stackDir,
  location,
  { username = 'Оператор', permissions = ['op', 'present', 'message'] } = {},
) {
  const key = createPrivateKey(readFileSync(join(stackDir, 'pki/jwt-key.pem')));
  const now = Math.floor(Date.now() / 1000);
  const body = `${b64url({ alg: 'ES256', typ: 'JWT' })}.${b64url({
    sub: username,
    aud: location,
    permissions,
    iat: now,
    nbf: now - 5,
    exp: now + 30,
  })}`;
  const signature = sign('sha256', Buffer.from(body), { key, dsaEncoding: 'ieee-p1363' });
  return `${body}.${signature.toString('base64url')}`;
}

export class Operator {
  /** Joins the group `group` at `location` over `websocketUrl` as its operator. */
  static async join({ stackDir, websocketUrl, group, location, username = 'Оператор', origin }) {
    const conn = await ConferenceConnection.open(websocketUrl, origin ? { origin } : {});
    const joined = await conn.join(group, { token: operatorToken(stackDir, location, { username }) });
    if (joined.kind !== 'join') {
      await conn.close();
      throw new Error(`the operator could not join ${group}: ${JSON.stringify(joined)}`);
    }
    return new Operator(conn, joined.username);
  }

  constructor(conn, username) {
    this.conn = conn;
    this.id = conn.id;
    this.username = username;
  }

  /** The id of the first member named `username` in the group (waits for its "user add"). */
  async memberId(username, timeoutMs = 10_000) {
    const user = await this.conn.next(
      (m) => m.type === 'user' && m.kind === 'add' && m.username === username,
      timeoutMs,
    );
    return user.id;
  }

  /** A user action of an operator: "kick", "op", "unop", "present", "unpresent", "mute". */
  act(kind, dest, value) {
    // The name goes along: the server checks it and names the operator by it (a kick does).
    const message = { type: 'useraction', kind, source: this.id, username: this.username, dest };
    this.conn.send(value === undefined ? message : { ...message, value });
  }

  kick(dest, reason) {
    this.act('kick', dest, reason);
  }

  /** A message to one member, "warning" or "error": the server marks it privileged, as from an operator. */
  tell(dest, kind, value) {
    this.conn.send({ type: 'usermessage', kind, source: this.id, username: this.username, dest, value });
  }

  close() {
    return this.conn.close();
  }
}
