// What the stack tests know about the running stack: the values `scripts/stack exec`
// puts into the environment, and small helpers for the service's REST API.
import { execFileSync } from 'node:child_process';
import { request } from 'node:http';
import { join } from 'node:path';

function need(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through scripts/stack exec`);
  return value;
}

export const stack = {
  origin: need('TAMSELL_STACK_ORIGIN'),
  serviceSocket: need('TAMSELL_STACK_SERVICE_SOCKET'),
  testOrigin: need('TAMSELL_STACK_TEST_ORIGIN'),
  testPagesDir: need('TAMSELL_STACK_TEST_PAGES_DIR'),
  turnHost: need('TAMSELL_STACK_TURN_HOST'),
  serviceConfig: need('TAMSELL_STACK_SERVICE_CONFIG'),
  serverBin: need('TAMSELL_STACK_SERVER_BIN'),
  dir: need('TAMSELL_STACK_DIR'),
};

export const releasesDir = join(stack.dir, 'releases');

/** A fresh owner invitation code, as a new installation gets it. */
export function ownerCode() {
  return execFileSync(stack.serverBin, ['invite-owner', '--config', stack.serviceConfig], {
    encoding: 'utf8',
  }).trim();
}

/** One REST call through the public origin; resolves with {status, headers, body}. */
export async function api(method, path, { token, body, base = stack.origin, headers = {} } = {}) {
  const h = { ...headers };
  if (token) h.Authorization = `Bearer ${token}`;
  if (body !== undefined) h['Content-Type'] = 'application/json';
  const res = await fetch(base + path, {
    method,
    headers: h,
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(10_000),
  });
  const text = await res.text();
  let json;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {
    json = null;
  }
  return { status: res.status, headers: res.headers, text, body: json };
}

/** One request to the service itself, over its Unix socket (as nginx reaches it). */
export function direct(method, path, { token, headers = {} } = {}) {
  const h = { ...headers, Host: 'service' };
  if (token) h.Authorization = `Bearer ${token}`;
  return new Promise((resolve, reject) => {
    const req = request({ socketPath: stack.serviceSocket, method, path, headers: h, timeout: 10_000 }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (c) => (text += c));
      res.on('end', () => {
        let json = null;
        try {
          json = text ? JSON.parse(text) : null;
        } catch {
          // not JSON: the text is there to read
        }
        resolve({ status: res.statusCode, headers: res.headers, text, body: json });
      });
    });
    req.on('timeout', () => req.destroy(new Error('no answer in 10 s')));
    req.on('error', reject);
    req.end();
  });
}

async function ok(method, path, options) {
  const res = await api(method, path, options);
  if (res.status < 200 || res.status > 299) {
    throw new Error(`${method} ${path}: ${res.status} ${res.text}`);
  }
  return res.body;
}

/** An owner account with one room of its own. */
export async function ownerWithRoom(name = 'Хозяин') {
  const session = await ok('POST', '/v1/invitations/activate', { body: { code: ownerCode(), name } });
  const { room } = await ok('POST', '/v1/rooms', { token: session.accessToken, body: { name: 'Комната' } });
  return { token: session.accessToken, user: session.user, room };
}

/** A second member of the owner's room, signed in through an invitation. */
export async function memberOf(owner, name = 'Гость') {
  const invitation = await ok('POST', '/v1/invitations', { token: owner.token, body: { roomId: owner.room.id } });
  const session = await ok('POST', '/v1/invitations/activate', { body: { code: invitation.code, name } });
  return { token: session.accessToken, user: session.user, room: owner.room };
}

export async function callCredentials(who) {
  return ok('POST', '/v1/calls/credentials', { token: who.token, body: { roomId: who.room.id } });
}

/** Asks the authorisation server for a conference token, as the program does before a join. */
export async function authorise(creds, overrides = {}) {
  const body = { location: creds.groupLocation, username: creds.username, password: creds.joinCode, ...overrides };
  const res = await fetch(creds.authServer, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    signal: AbortSignal.timeout(10_000),
  });
  return { status: res.status, contentType: res.headers.get('content-type'), text: await res.text() };
}
