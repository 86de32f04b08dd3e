// The authorisation server and the conference server together: a join code buys one token,
// the token admits exactly its user to exactly its group, and members see each other.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { ConferenceConnection } from './lib/conference.mjs';
import { Operator } from './lib/operator.mjs';
import { authorise, callCredentials, memberOf, ownerWithRoom, stack } from './lib/stack.mjs';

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
    // B's table: B itself (the server names the joiner first) and A, already there.
    const first = await connB.next((m) => m.type === 'user');
    const second = await connB.next((m) => m.type === 'user');
    assert.deepEqual(
      [first, second].map((u) => [u.kind, u.id, u.username]),
      [
        ['add', connB.id, 'Борис'],
        ['add', connA.id, 'Анна'],
      ],
    );

    const added = await connA.next((m) => m.type === 'user' && m.id === connB.id);
    assert.equal(added.kind, 'add');
    await connB.close();
    const gone = await connA.next((m) => m.type === 'user' && m.id === connB.id);
    assert.equal(gone.kind, 'delete');
    await connA.close();
  });

  test('a second join on one connection gets an error, then the server closes the socket', async () => {
    const { creds, token } = await tokenFor(owner);
    const conn = await connect(creds);
    assert.equal((await conn.join(creds.group, { token })).kind, 'join');
    const again = await tokenFor(owner);
    conn.send({ type: 'join', kind: 'join', group: creds.group, token: again.token });
    const error = await conn.next((m) => m.type === 'usermessage' && m.kind === 'error');
    assert.match(error.value, /multiple groups/);
    assert.equal(await conn.closed, 1002);
  });

  test('a join under an id another member holds is refused; the holder stays', async () => {
    const { creds, token } = await tokenFor(owner);
    const holder = await connect(creds);
    assert.equal((await holder.join(creds.group, { token })).kind, 'join');
    const impostor = await ConferenceConnection.open(creds.websocketUrl, { id: holder.id });
    open.push(impostor);
    const second = await tokenFor(owner);
    impostor.send({ type: 'join', kind: 'join', group: creds.group, token: second.token });
    // Galène refuses it as a failed join (its text: "internal server error").
    assert.equal((await impostor.next((m) => m.type === 'joined')).kind, 'fail');
    holder.send({ type: 'ping' });
    await holder.next((m) => m.type === 'pong');
    await holder.close();
  });

  test("every member's streams get media candidates on the stack's UDP range", async () => {
    const a = await tokenFor(owner);
    const b = await tokenFor(guest);
    const [connA, connB] = [await connect(a.creds), await connect(b.creds)];
    assert.equal((await connA.join(a.creds.group, { token: a.token })).kind, 'join');
    assert.equal((await connB.join(b.creds.group, { token: b.token })).kind, 'join');
    // Stream ids are the group's, not the connection's: each member names its own.
    connA.offer(`${connA.id}-camera`);
    connB.offer(`${connB.id}-camera`);
    for (const conn of [connA, connB]) {
      const id = `${conn.id}-camera`;
      assert.equal((await conn.next((m) => m.id === id && (m.type === 'answer' || m.type === 'abort'))).type, 'answer');
      const ice = await conn.next((m) => m.type === 'ice' && m.id === id);
      const port = Number(ice.candidate.candidate.split(' ')[5]);
      assert.ok(port >= 40000 && port <= 40999, `candidate outside -udp-range: ${ice.candidate.candidate}`);
    }
    await Promise.all([connA.close(), connB.close()]);
  });

  describe("an operator's actions", () => {
    /** A member in the room's group and the group's operator, who has seen the member arrive. */
    async function memberAndOperator(name) {
      const member = await memberOf(owner, name);
      const { creds, token } = await tokenFor(member);
      const conn = await connect(creds);
      assert.equal((await conn.join(creds.group, { token })).kind, 'join');
      const operator = await Operator.join({
        stackDir: stack.dir,
        websocketUrl: creds.websocketUrl,
        group: creds.group,
        location: creds.groupLocation,
      });
      open.push(operator.conn);
      assert.equal(await operator.memberId(name), conn.id);
      return { conn, operator };
    }

    test('a grant and a revocation reach the member as "joined" of kind "change"', async () => {
      const { conn, operator } = await memberAndOperator('Глеб');
      const cases = [
        ['unpresent', ['message']],
        ['present', ['message', 'present']],
        ['op', ['message', 'op', 'present']],
      ];
      for (const [action, permissions] of cases) {
        operator.act(action, conn.id);
        const change = await conn.next((m) => m.type === 'joined' && m.kind === 'change');
        assert.deepEqual([...change.permissions].sort(), permissions, action);
      }
    });

    test('a warning and an error arrive privileged, from the operator', async () => {
      const { conn, operator } = await memberAndOperator('Дина');
      for (const kind of ['warning', 'error']) {
        operator.tell(conn.id, kind, `сообщение: ${kind}`);
        const message = await conn.next((m) => m.type === 'usermessage' && m.kind === kind);
        assert.deepEqual(
          [message.value, message.source, message.privileged],
          [`сообщение: ${kind}`, operator.id, true],
        );
      }
    });

    test('a kick arrives as "kicked" from the operator, then the socket closes', async () => {
      const { conn, operator } = await memberAndOperator('Егор');
      operator.kick(conn.id, 'хватит');
      const kicked = await conn.next((m) => m.type === 'usermessage' && m.kind === 'kicked');
      // The operator is named in "id" and "username" here, not in "source".
      assert.deepEqual(
        [kicked.id, kicked.username, kicked.value, kicked.privileged],
        [operator.id, 'Оператор', 'хватит', true],
      );
      await conn.closed;
    });

    test('a member without "op" cannot kick', async () => {
      const { conn, operator } = await memberAndOperator('Жанна');
      conn.send({ type: 'useraction', kind: 'kick', source: conn.id, dest: operator.id });
      const error = await conn.next((m) => m.type === 'usermessage' && m.kind === 'error');
      assert.match(error.value, /not authorised/);
      operator.conn.send({ type: 'ping' });
      await operator.conn.next((m) => m.type === 'pong');
    });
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
    // Each change carries the whole data, but the server sends each from its own goroutine:
    // they may arrive in either order (the program numbers its own data for that).
    const changes = [];
    for (let i = 0; i < 2; i++) {
      changes.push((await connB.next((m) => m.type === 'user' && m.kind === 'change' && m.id === connA.id)).data);
    }
    assert.deepEqual(
      changes.sort((x, y) => Number(y.microphone) - Number(x.microphone)),
      [
        { camera: false, microphone: true },
        { camera: false, microphone: false },
      ],
    );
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

// Last, after every join above made the server read the group file: Galène names a file it
// could not read or a key it refuses in its log (the stack keeps it in logs/conference.log).
test("the conference server has no complaint about the stack's data folder and group file", () => {
  const log = readFileSync(join(stack.dir, 'logs/conference.log'), 'utf8');
  const complaints = log
    .split('\n')
    .filter((line) =>
      /config\.json|tamsell\.json|group file|reading group|unknown field|obsolete|ice-servers/i.test(line),
    );
  assert.deepEqual(complaints, []);
});
