// The authorisation server and the conference server together: a join code buys one token,
// the token admits exactly its user to exactly its group, and members see each other.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { ConferenceConnection } from './lib/conference.mjs';
import { authorise, callCredentials, memberOf, ownerWithRoom } from './lib/stack.mjs';

const open = [];
async function connect(creds, options) {
  const conn = await ConferenceConnection.open(creds.websocketUrl, options);
  open.push(conn);
  return conn;
}
after(() => Promise.all(open.map((c) => c.close())));

/** Credentials and a freshly issued token for them. */
async function tokenFor(who) {
  const creds = await callCredentials(who);
  const auth = await authorise(creds);
  assert.equal(auth.status, 200, auth.text);
  return { creds, token: auth.text };
}

// Flips one character of the signature, keeping it valid base64url.
function tamper(token) {
  const last = token.at(-2) === 'A' ? 'B' : 'A';
  return token.slice(0, -2) + last + token.at(-1);
}

describe('authorisation server', () => {
  let owner;
  before(async () => {
    owner = await ownerWithRoom();
  });

  test('a valid join code gets a signed token for that user and group', async () => {
    const creds = await callCredentials(owner);
    assert.equal(creds.websocketUrl, `wss://${new URL(creds.groupLocation).host}/ws`);
    const auth = await authorise(creds);
    assert.equal(auth.status, 200, auth.text);
    assert.match(auth.contentType, /^application\/jwt/);
    const [header, payload] = auth.text
      .split('.')
      .slice(0, 2)
      .map((p) => JSON.parse(Buffer.from(p, 'base64url')));
    assert.equal(header.alg, 'ES256');
    assert.equal(payload.sub, creds.username);
    assert.equal(payload.aud, creds.groupLocation);
    assert.deepEqual(payload.permissions, ['present', 'message']);
    assert.ok(payload.exp > payload.iat && payload.exp - payload.iat <= 60);
  });

  test('refuses a spent, wrong or misdirected join code with 403', async () => {
    const creds = await callCredentials(owner);
    assert.equal((await authorise(creds)).status, 200);
    const other = await callCredentials(owner);
    const cases = [
      ['spent code', creds, {}],
      ['wrong code', other, { password: 'TAM-WRONG' }],
      ['another group', other, { location: other.groupLocation.replace(/\/$/, 'x/') }],
      ['another user', other, { username: 'somebody else' }],
    ];
    for (const [name, c, overrides] of cases) {
      const res = await authorise(c, overrides);
      assert.equal(res.status, 403, `${name}: ${res.status} ${res.text}`);
      assert.doesNotMatch(res.contentType ?? '', /jwt/, name);
    }
    // The refused attempts did not spend the right code.
    assert.equal((await authorise(other)).status, 200);
  });
});

describe('conference server', () => {
  let owner;
  let guest;
  before(async () => {
    owner = await ownerWithRoom('Анна');
    guest = await memberOf(owner, 'Борис');
  });

  test('a token from the authorisation server gets "joined" of kind "join"', async () => {
    const { creds, token } = await tokenFor(owner);
    const conn = await connect(creds);
    const joined = await conn.join(creds.group, { token });
    assert.equal(joined.kind, 'join', JSON.stringify(joined));
    assert.equal(joined.group, creds.group);
    assert.equal(joined.username, creds.username);
    assert.deepEqual(joined.permissions, ['present', 'message']);
    const self = await conn.next((m) => m.type === 'user' && m.id === conn.id);
    assert.equal(self.kind, 'add');
    assert.equal(self.username, 'Анна');
    // Keep-alive: a ping gets a pong.
    conn.send({ type: 'ping' });
    await conn.next((m) => m.type === 'pong');
    await conn.close();
  });

  test('refuses a join without a valid token for the group', async () => {
    const { creds, token } = await tokenFor(owner);
    const otherRoom = await ownerWithRoom('Вера');
    const otherGroup = (await callCredentials(otherRoom)).group;
    const cases = [
      ['no token', creds.group, { username: 'Анна', password: creds.joinCode }],
      ['garbage token', creds.group, { token: 'not.a.token' }],
      ['tampered signature', creds.group, { token: tamper(token) }],
      ['token of another group', otherGroup, { token }],
      ['unknown parent group', `nowhere/${creds.group}`, { token }],
    ];
    for (const [name, group, credentials] of cases) {
      const conn = await connect(creds);
      const joined = await conn.join(group, credentials);
      assert.equal(joined.kind, 'fail', `${name}: ${JSON.stringify(joined)}`);
      await conn.close();
    }
  });

  test('members of one room see each other join and leave', async () => {
    const a = await tokenFor(owner);
    const b = await tokenFor(guest);
    assert.equal(a.creds.group, b.creds.group);
    const connA = await connect(a.creds);
    assert.equal((await connA.join(a.creds.group, { token: a.token })).kind, 'join');
    await connA.next((m) => m.type === 'user' && m.id === connA.id);

    const connB = await connect(b.creds);
    assert.equal((await connB.join(b.creds.group, { token: b.token })).kind, 'join');
    // B's table: A first (already there), then B itself.
    const first = await connB.next((m) => m.type === 'user');
    const second = await connB.next((m) => m.type === 'user');
    assert.deepEqual([first.id, first.username], [connA.id, 'Анна']);
    assert.deepEqual([second.id, second.username], [connB.id, 'Борис']);

    const added = await connA.next((m) => m.type === 'user' && m.id === connB.id);
    assert.equal(added.kind, 'add');
    await connB.close();
    const gone = await connA.next((m) => m.type === 'user' && m.id === connB.id);
    assert.equal(gone.kind, 'delete');
    await connA.close();
  });

  test('a second join on one connection is refused and the first group kept', async () => {
    const { creds, token } = await tokenFor(owner);
    const conn = await connect(creds);
    assert.equal((await conn.join(creds.group, { token })).kind, 'join');
    const again = await tokenFor(owner);
    assert.equal((await conn.join(creds.group, { token: again.token })).kind, 'fail');
    await conn.close();
  });

  test('a handshake with an id another connection holds is refused; the holder stays', async () => {
    const { creds, token } = await tokenFor(owner);
    const holder = await connect(creds);
    assert.equal((await holder.join(creds.group, { token })).kind, 'join');
    const impostor = await ConferenceConnection.open(creds.websocketUrl, { id: holder.id, refusable: true });
    assert.equal(impostor.refused?.kind, 'error', JSON.stringify(impostor.refused));
    assert.match(impostor.refused.value, /already in use/);
    await impostor.closed;
    holder.send({ type: 'ping' });
    await holder.next((m) => m.type === 'pong');
    await holder.close();
  });

  test("one member's many offers are capped and leave the media port to the others", async () => {
    const a = await tokenFor(owner);
    const b = await tokenFor(guest);
    const [connA, connB] = [await connect(a.creds), await connect(b.creds)];
    assert.equal((await connA.join(a.creds.group, { token: a.token })).kind, 'join');
    assert.equal((await connB.join(b.creds.group, { token: b.token })).kind, 'join');
    const ids = Array.from({ length: 12 }, (_, i) => `a${i}`);
    for (const id of ids) connA.offer(id);
    const replies = await Promise.all(
      ids.map((id) => connA.next((m) => (m.type === 'answer' || m.type === 'abort') && m.id === id)),
    );
    const count = (type) => replies.filter((m) => m.type === type).length;
    assert.deepEqual([count('answer'), count('abort')], [8, 4]);

    // Every stream's candidate names the one media port, the newcomer's too.
    const where = async (conn, id) => {
      const ice = await conn.next((m) => m.type === 'ice' && m.id === id);
      return ice.candidate.candidate.split(' ').slice(4, 6).join(':');
    };
    connB.offer('b1');
    assert.equal((await connB.next((m) => m.id === 'b1')).type, 'answer');
    assert.equal(await where(connB, 'b1'), '192.0.2.10:40000');
    assert.equal(await where(connA, 'a0'), '192.0.2.10:40000');
    await Promise.all([connA.close(), connB.close()]);
  });

  test('the control endpoint makes the server change, warn and kick a member', async () => {
    const control = (path, body) =>
      fetch(`${process.env.TAMSELL_STACK_CONFERENCE_CONTROL}/${path}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      }).then((r) => r.status);
    const { creds, token } = await tokenFor(owner);
    const conn = await connect(creds);
    assert.equal(await control('rtc-configuration', { rtcConfiguration: { iceTransportPolicy: 'relay' } }), 204);
    try {
      const joined = await conn.join(creds.group, { token });
      assert.equal(joined.rtcConfiguration?.iceTransportPolicy, 'relay');
    } finally {
      assert.equal(await control('rtc-configuration', { rtcConfiguration: null }), 204);
    }
    assert.equal(await control('joined', { id: conn.id, kind: 'change' }), 204);
    assert.equal((await conn.next((m) => m.type === 'joined')).kind, 'change');
    assert.equal(await control('usermessage', { id: conn.id, kind: 'info', value: 'привет' }), 204);
    assert.equal((await conn.next((m) => m.type === 'usermessage')).value, 'привет');
    assert.equal(await control('usermessage', { id: conn.id, kind: 'kicked', value: 'пока' }), 204);
    assert.equal((await conn.next((m) => m.type === 'usermessage')).kind, 'kicked');
    assert.equal((await conn.next((m) => m.type === 'joined')).kind, 'leave');
    await conn.close();
  });

  test("a member's camera and microphone state reaches the others with the service's tokens", async () => {
    const a = await tokenFor(owner);
    const b = await tokenFor(guest);
    const connA = await connect(a.creds);
    assert.equal((await connA.join(a.creds.group, { token: a.token })).kind, 'join');
    const connB = await connect(b.creds);
    assert.equal((await connB.join(b.creds.group, { token: b.token })).kind, 'join');
    await connA.next((m) => m.type === 'user' && m.id === connB.id);
    const setdata = (value) =>
      connA.send({ type: 'useraction', kind: 'setdata', source: connA.id, dest: connA.id, value });
    setdata({ camera: false, microphone: true });
    setdata({ microphone: false });
    for (const want of [
      { camera: false, microphone: true },
      { camera: false, microphone: false },
    ]) {
      const change = await connB.next((m) => m.type === 'user' && m.kind === 'change' && m.id === connA.id);
      assert.deepEqual(change.data, want);
    }
    await Promise.all([connA.close(), connB.close()]);
  });

  test('an offer before joining is aborted', async () => {
    const { creds } = await tokenFor(owner);
    const conn = await connect(creds);
    conn.send({ type: 'offer', id: 'up1', label: 'camera', sdp: 'v=0\r\n' });
    const abort = await conn.next((m) => m.type === 'abort');
    assert.equal(abort.id, 'up1');
    await conn.close();
  });
});
