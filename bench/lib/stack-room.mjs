// Accounts for the benches on the local stack: a fresh owner and invited members of one new
// room, through the service's REST API (inside the stack's namespace, trusting its CA).
import { execFileSync } from 'node:child_process';

export function env(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run this through its bench/*.sh`);
  return value;
}

async function post(path, body, token) {
  const response = await fetch(`${env('TAMSELL_STACK_ORIGIN')}/v1${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`POST ${path}: ${response.status} ${await response.text()}`);
  return response.json();
}

/** A fresh invitation code to the room, made by its owner. */
export async function invitationCode(roomId, ownerToken) {
  return (await post('/invitations', { roomId }, ownerToken)).code;
}

/** The room's id and the members' tokens, the owner first. */
export async function room(names) {
  const code = execFileSync(
    env('TAMSELL_STACK_SERVER_BIN'),
    ['invite-owner', '--config', env('TAMSELL_STACK_SERVICE_CONFIG')],
    { encoding: 'utf8' },
  ).trim();
  const owner = await post('/invitations/activate', { code, name: names[0] });
  const { room } = await post('/rooms', { name: 'Замер' }, owner.accessToken);
  const members = [owner];
  for (const name of names.slice(1)) {
    const code = await invitationCode(room.id, owner.accessToken);
    members.push(await post('/invitations/activate', { code, name }));
  }
  return { roomId: room.id, members };
}
