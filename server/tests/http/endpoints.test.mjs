// Every REST endpoint against a running service and a real SQLite file: one table of cases,
// the error rows beside the successful ones. Rows run in order and some change the world
// (redemptions, revocations), so later rows rely on earlier ones.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { activate, call, cli, enc, makeWorld, origin, sleep, startService, turnSecret } from './service.mjs';

const codeShape = /^TAM-[2-9A-HJ-NP-Z]{4}-[2-9A-HJ-NP-Z]{4}-[2-9A-HJ-NP-Z]{4}$/;
const now = () => Math.floor(Date.now() / 1000);
const f = {}; // the fixture: users, rooms, invitations
let world;
let main;

async function as(token, method, path, body) {
  const r = await call(main.url, method, path, { token, body });
  return r;
}

before(async () => {
  world = makeWorld();
  main = await startService(world);
  // A second instance on the same database whose tokens, codes and join codes live 1 s.
  const short = await startService(world, { access_ttl: 1, invitation_ttl: 1, join_code_ttl: 1 }, 'short');

  f.A = await activate(main.url, cli(world, 'invite-owner'), 'Анна');
  f.B = await activate(main.url, cli(world, 'invite-owner'), 'Борис');
  f.R1 = (await as(f.A.accessToken, 'POST', '/v1/rooms', { name: 'Кухня' })).json.room.id;
  f.R2 = (await as(f.B.accessToken, 'POST', '/v1/rooms', { name: 'Гараж' })).json.room.id;
  const invite = async () => (await as(f.A.accessToken, 'POST', '/v1/invitations', { roomId: f.R1 })).json;
  f.spent = await invite();
  f.G = await activate(main.url, f.spent.code, 'Гоша');
  f.H = await activate(main.url, (await invite()).code, 'Хана');
  f.open = await invite();
  f.forB = await invite();
  f.forNames = await invite();
  f.revoked = await invite();
  assert.equal((await as(f.A.accessToken, 'DELETE', `/v1/invitations/${enc(f.revoked.id)}`)).status, 204);
  f.E = await activate(short.url, (await invite()).code, 'Ева');
  f.expired = (
    await call(short.url, 'POST', '/v1/invitations', { token: f.A.accessToken, body: { roomId: f.R1 } })
  ).json;
  await sleep(2100);
});

after(() => world?.cleanup());

const tokens = {
  A: () => f.A.accessToken,
  B: () => f.B.accessToken,
  G: () => f.G.accessToken,
  H: () => f.H.accessToken,
  expired: () => f.E.accessToken,
  unknown: () => 'x'.repeat(43),
  none: () => undefined,
};
const v = (fn) => fn; // marks a value computed from the fixture when the row runs

const cases = [
  // rooms
  {
    name: 'rooms of the owner',
    as: 'A',
    method: 'GET',
    path: '/v1/rooms',
    status: 200,
    check: (r) => {
      const room = r.json.rooms.find((x) => x.id === f.R1);
      assert.deepEqual(room, { id: f.R1, name: 'Кухня', members: 4, owner: true });
    },
  },
  { name: 'rooms without a token', as: 'none', method: 'GET', path: '/v1/rooms', status: 401 },
  { name: 'rooms with an unknown token', as: 'unknown', method: 'GET', path: '/v1/rooms', status: 401 },
  { name: 'rooms with an expired token', as: 'expired', method: 'GET', path: '/v1/rooms', status: 401 },
  {
    name: 'rooms with another auth scheme',
    as: 'none',
    headers: () => ({ Authorization: `Basic ${f.A.accessToken}` }),
    method: 'GET',
    path: '/v1/rooms',
    status: 401,
  },
  {
    name: 'create room as a non-owner',
    as: 'G',
    method: 'POST',
    path: '/v1/rooms',
    body: { name: 'Моя' },
    status: 403,
  },
  {
    name: 'create room with a blank name',
    as: 'A',
    method: 'POST',
    path: '/v1/rooms',
    body: { name: '   ' },
    status: 400,
  },
  {
    name: 'create room with 61 characters',
    as: 'A',
    method: 'POST',
    path: '/v1/rooms',
    body: { name: 'я'.repeat(61) },
    status: 400,
  },
  { name: 'create room with a number', as: 'A', method: 'POST', path: '/v1/rooms', body: { name: 5 }, status: 400 },
  { name: 'create room with broken JSON', as: 'A', method: 'POST', path: '/v1/rooms', raw: '{"name":', status: 400 },
  { name: 'create room with an array', as: 'A', method: 'POST', path: '/v1/rooms', raw: '["name"]', status: 400 },
  {
    name: 'create room trims the name',
    as: 'A',
    method: 'POST',
    path: '/v1/rooms',
    body: { name: '  Гостиная  ' },
    status: 201,
    check: (r) => {
      assert.equal(r.json.room.name, 'Гостиная');
      assert.equal(r.json.room.members, 1);
    },
  },
  // members
  {
    name: 'members as a member',
    as: 'G',
    method: 'GET',
    path: v(() => `/v1/rooms/${enc(f.R1)}/members`),
    status: 200,
    check: (r) => {
      assert.equal(r.json.members.length, 4);
      assert.deepEqual(r.json.members[0], { id: f.A.user.id, name: 'Анна', owner: true });
      assert.ok(r.json.members.slice(1).every((m) => m.owner === false));
    },
  },
  {
    name: "members of another user's room",
    as: 'G',
    method: 'GET',
    path: v(() => `/v1/rooms/${enc(f.R2)}/members`),
    status: 403,
  },
  { name: 'members of an unknown room', as: 'G', method: 'GET', path: '/v1/rooms/no-such-room/members', status: 404 },
  {
    name: 'members by the group name, "/" encoded',
    as: 'G',
    method: 'GET',
    path: v(() => `/v1/rooms/${enc('tamsell/' + f.R1)}/members`),
    status: 200,
    check: (r) => assert.equal(r.json.members.length, 4),
  },
  {
    name: 'members of an id with "/" and a space',
    as: 'G',
    method: 'GET',
    path: `/v1/rooms/${enc('a b/c')}/members`,
    status: 404,
    check: (r) => assert.equal(r.json.error, 'Комната не найдена.'),
  },
  {
    name: 'an unencoded "/" is another path',
    as: 'G',
    method: 'GET',
    path: '/v1/rooms/a/b/members',
    status: 404,
    check: (r) => assert.equal(r.json.error, 'Такого адреса нет.'),
  },
  { name: 'a broken escape in the path', as: 'G', method: 'GET', path: '/v1/rooms/%zz/members', status: 400 },
  // invitations
  {
    name: 'open invitations of a room',
    as: 'A',
    method: 'GET',
    path: v(() => `/v1/invitations?roomId=${enc(f.R1)}`),
    status: 200,
    check: (r) => {
      const ids = r.json.invitations.map((i) => i.id);
      assert.ok(ids.includes(f.open.id));
      for (const gone of [f.spent.id, f.revoked.id, f.expired.id]) assert.ok(!ids.includes(gone));
      const row = r.json.invitations.find((i) => i.id === f.open.id);
      assert.deepEqual(Object.keys(row).sort(), ['expiresAt', 'id', 'roomId', 'roomName']);
      assert.equal(row.roomId, f.R1);
      assert.equal(row.roomName, 'Кухня');
      assert.ok(Math.abs(row.expiresAt - (now() + 365 * 86400)) < 120);
    },
  },
  {
    name: 'invitations by the group name',
    as: 'A',
    method: 'GET',
    path: v(() => `/v1/invitations?roomId=${enc('tamsell/' + f.R1)}`),
    status: 200,
  },
  {
    name: 'invitations as a non-owner member',
    as: 'G',
    method: 'GET',
    path: v(() => `/v1/invitations?roomId=${enc(f.R1)}`),
    status: 403,
  },
  { name: 'invitations without roomId', as: 'A', method: 'GET', path: '/v1/invitations', status: 400 },
  {
    name: 'invitations of an id with a space',
    as: 'A',
    method: 'GET',
    path: `/v1/invitations?roomId=${enc('x y')}`,
    status: 404,
  },
  {
    name: "invitations of another owner's room",
    as: 'A',
    method: 'GET',
    path: v(() => `/v1/invitations?roomId=${enc(f.R2)}`),
    status: 403,
  },
  {
    name: 'invite as a non-owner member',
    as: 'G',
    method: 'POST',
    path: '/v1/invitations',
    body: v(() => ({ roomId: f.R1 })),
    status: 403,
  },
  {
    name: 'invite with a number as roomId',
    as: 'A',
    method: 'POST',
    path: '/v1/invitations',
    body: { roomId: 42 },
    status: 400,
  },
  {
    name: "invite to another owner's room",
    as: 'A',
    method: 'POST',
    path: '/v1/invitations',
    body: v(() => ({ roomId: f.R2 })),
    status: 403,
  },
  {
    name: 'invite',
    as: 'A',
    method: 'POST',
    path: '/v1/invitations',
    body: v(() => ({ roomId: f.R1 })),
    status: 201,
    check: (r) => {
      assert.match(r.json.code, codeShape);
      assert.equal(r.json.roomName, 'Кухня');
      assert.equal(r.json.roomId, f.R1);
      assert.equal(typeof r.json.id, 'string');
      assert.ok(Math.abs(r.json.expiresAt - (now() + 365 * 86400)) < 120);
    },
  },
  {
    name: 'redeem a spent code',
    as: 'B',
    method: 'POST',
    path: '/v1/invitations/redeem',
    body: v(() => ({ code: f.spent.code })),
    status: 409,
  },
  {
    name: 'redeem a revoked code',
    as: 'B',
    method: 'POST',
    path: '/v1/invitations/redeem',
    body: v(() => ({ code: f.revoked.code })),
    status: 403,
  },
  {
    name: 'redeem an expired code',
    as: 'B',
    method: 'POST',
    path: '/v1/invitations/redeem',
    body: v(() => ({ code: f.expired.code })),
    status: 403,
    check: (r) => assert.equal(r.json.error, 'Срок действия приглашения истёк.'),
  },
  {
    name: 'redeem an unknown code',
    as: 'B',
    method: 'POST',
    path: '/v1/invitations/redeem',
    body: { code: 'TAM-2222-2222-2222' },
    status: 404,
  },
  { name: 'redeem without a code', as: 'B', method: 'POST', path: '/v1/invitations/redeem', body: {}, status: 400 },
  {
    name: 'redeem signed out',
    as: 'none',
    method: 'POST',
    path: '/v1/invitations/redeem',
    body: v(() => ({ code: f.forB.code })),
    status: 401,
  },
  {
    name: 'redeem as typed carelessly',
    as: 'B',
    method: 'POST',
    path: '/v1/invitations/redeem',
    body: v(() => ({ code: ` ${f.forB.code.toLowerCase().replaceAll('-', ' ')} ` })),
    status: 200,
    check: (r) => {
      assert.equal(r.json.roomId, f.R1);
      assert.equal(r.json.room.members, 5);
    },
  },
  {
    name: "redeem a code of one's own room",
    as: 'A',
    method: 'POST',
    path: '/v1/invitations/redeem',
    body: v(() => ({ code: f.open.code })),
    status: 200,
    check: (r) => assert.equal(r.json.roomId, f.R1),
  },
  {
    name: '... which leaves the code open',
    as: 'A',
    method: 'GET',
    path: v(() => `/v1/invitations?roomId=${enc(f.R1)}`),
    status: 200,
    check: (r) => assert.ok(r.json.invitations.some((i) => i.id === f.open.id)),
  },
  {
    name: 'revoke an invitation as a non-owner',
    as: 'G',
    method: 'DELETE',
    path: v(() => `/v1/invitations/${enc(f.open.id)}`),
    status: 403,
  },
  {
    name: 'revoke an unknown invitation',
    as: 'A',
    method: 'DELETE',
    path: `/v1/invitations/${enc('no such/id')}`,
    status: 404,
  },
  {
    name: 'revoke a spent invitation',
    as: 'A',
    method: 'DELETE',
    path: v(() => `/v1/invitations/${enc(f.spent.id)}`),
    status: 409,
  },
  {
    name: 'revoke an invitation',
    as: 'A',
    method: 'DELETE',
    path: v(() => `/v1/invitations/${enc(f.open.id)}`),
    status: 204,
    check: (r) => assert.equal(r.text, ''),
  },
  {
    name: 'revoke it again',
    as: 'A',
    method: 'DELETE',
    path: v(() => `/v1/invitations/${enc(f.open.id)}`),
    status: 204,
  },
  {
    name: 'activate a revoked code',
    as: 'none',
    method: 'POST',
    path: '/v1/invitations/activate',
    body: v(() => ({ code: f.open.code, name: 'Зоя' })),
    status: 403,
  },
  // activation
  {
    name: 'activate with a blank name',
    as: 'none',
    method: 'POST',
    path: '/v1/invitations/activate',
    body: v(() => ({ code: f.forNames.code, name: ' \t ' })),
    status: 400,
  },
  {
    name: 'activate with 41 characters',
    as: 'none',
    method: 'POST',
    path: '/v1/invitations/activate',
    body: v(() => ({ code: f.forNames.code, name: 'ж'.repeat(41) })),
    status: 400,
  },
  {
    name: 'activate with a control character',
    as: 'none',
    method: 'POST',
    path: '/v1/invitations/activate',
    body: v(() => ({ code: f.forNames.code, name: 'a\u0007b' })),
    status: 400,
  },
  ...[
    ['a C1 control (U+0085)', 'Ма\u0085ша', 'В имени есть недопустимые символы.'],
    ['a right-to-left override', '\u202Eанна', 'В имени есть недопустимые символы.'],
    ['a directional isolate', '\u2067Анна\u2069', 'В имени есть недопустимые символы.'],
    ['only zero-width characters', '\u200B\u200C\u200D\u2060', 'Имя должно содержать от 1 до 40 символов.'],
    ['only ideographic spaces', '\u3000\u3000', 'Имя должно содержать от 1 до 40 символов.'],
    ['only a Hangul filler', '\u3164', 'Имя должно содержать от 1 до 40 символов.'],
  ].map(([what, name, error]) => ({
    name: `activate with ${what}`,
    as: 'none',
    method: 'POST',
    path: '/v1/invitations/activate',
    body: v(() => ({ code: f.forNames.code, name })),
    status: 400,
    check: (r) => assert.equal(r.json.error, error),
  })),
  {
    name: 'create room with 60 characters outside the BMP, each two UTF-16 units',
    as: 'A',
    method: 'POST',
    path: '/v1/rooms',
    body: { name: '🎲'.repeat(60) },
    status: 201,
  },
  {
    name: 'create room with a right-to-left override',
    as: 'A',
    method: 'POST',
    path: '/v1/rooms',
    body: { name: 'Кухня\u202Egpj.exe' },
    status: 400,
    check: (r) => assert.equal(r.json.error, 'В названии комнаты есть недопустимые символы.'),
  },
  {
    name: 'activate with a number as code',
    as: 'none',
    method: 'POST',
    path: '/v1/invitations/activate',
    body: { code: 5, name: 'x' },
    status: 400,
  },
  // bodies are JSON only when sent as JSON: other sites' pages cannot send that type unasked
  {
    name: 'activate sent as text/plain, as a foreign page can without a preflight',
    as: 'none',
    method: 'POST',
    path: '/v1/invitations/activate',
    body: v(() => ({ code: f.forNames.code, name: 'Чужой' })),
    headers: () => ({ 'Content-Type': 'text/plain;charset=UTF-8' }),
    status: 415,
    check: (r) => assert.equal(r.json.error, 'Запрос должен быть в формате JSON.'),
  },
  {
    name: 'create room sent as a form',
    as: 'A',
    method: 'POST',
    path: '/v1/rooms',
    raw: 'name=Форма',
    headers: () => ({ 'Content-Type': 'application/x-www-form-urlencoded' }),
    status: 415,
  },
  {
    name: 'credentials without a Content-Type',
    as: 'G',
    method: 'POST',
    path: '/v1/calls/credentials',
    raw: v(() => Buffer.from(JSON.stringify({ roomId: f.R1 }))),
    headers: () => ({ 'Content-Type': null }),
    status: 415,
  },
  {
    name: 'refresh with a look-alike type',
    as: 'none',
    method: 'POST',
    path: '/v1/session/refresh',
    body: { refreshToken: 'nope' },
    headers: () => ({ 'Content-Type': 'application/jsonp' }),
    status: 415,
  },
  {
    name: 'a text/plain body is refused before the sign-in is checked',
    as: 'none',
    method: 'POST',
    path: '/v1/rooms',
    body: { name: 'x' },
    headers: () => ({ 'Content-Type': 'text/plain' }),
    status: 415,
  },
  {
    name: 'create room as JSON with a charset, in any letter case',
    as: 'A',
    method: 'POST',
    path: '/v1/rooms',
    body: { name: 'Чердак' },
    headers: () => ({ 'Content-Type': ' Application/JSON ; charset=UTF-8' }),
    status: 201,
  },
  {
    name: 'activate with 40 characters',
    as: 'none',
    method: 'POST',
    path: '/v1/invitations/activate',
    body: v(() => ({ code: f.forNames.code, name: ` ${'ж'.repeat(40)} ` })),
    status: 200,
    check: (r) => {
      assert.equal(r.json.user.name, 'ж'.repeat(40));
      assert.equal(r.json.user.owner, false);
      assert.ok(r.json.accessToken.length >= 43 && r.json.refreshToken.length >= 43);
    },
  },
  {
    name: 'activate a spent code',
    as: 'none',
    method: 'POST',
    path: '/v1/invitations/activate',
    body: v(() => ({ code: f.forNames.code, name: 'Ещё' })),
    status: 409,
  },
  // calls
  {
    name: "credentials for another user's room",
    as: 'G',
    method: 'POST',
    path: '/v1/calls/credentials',
    body: v(() => ({ roomId: f.R2 })),
    status: 403,
  },
  {
    name: 'credentials for an unknown room',
    as: 'G',
    method: 'POST',
    path: '/v1/calls/credentials',
    body: { roomId: 'nope' },
    status: 404,
  },
  { name: 'credentials without roomId', as: 'G', method: 'POST', path: '/v1/calls/credentials', body: {}, status: 400 },
  {
    name: 'credentials',
    as: 'G',
    method: 'POST',
    path: '/v1/calls/credentials',
    body: v(() => ({ roomId: f.R1 })),
    status: 200,
    check: (r) => {
      const c = r.json;
      assert.equal(c.group, `tamsell/${f.R1}`);
      assert.equal(c.username, 'Гоша');
      assert.equal(c.authServer, `${origin}/v1/galene/auth`);
      assert.equal(c.groupLocation, `${origin}/group/tamsell/${f.R1}/`);
      assert.equal(c.websocketUrl, 'wss://tamsell.test:8443/ws');
      assert.ok(typeof c.joinCode === 'string' && c.joinCode.length >= 43);
      assert.ok(Math.abs(c.turnExpiresAt - (now() + 3600)) < 60);
      assert.deepEqual(c.iceServers[0], { urls: ['stun:tamsell.test:3478'] });
      const turn = c.iceServers[1];
      assert.deepEqual(turn.urls, ['turn:tamsell.test:3478?transport=udp', 'turns:tamsell.test:5349']);
      assert.equal(turn.username, `${c.turnExpiresAt}:${f.G.user.id}`);
      assert.equal(turn.credential, createHmac('sha1', turnSecret).update(turn.username).digest('base64'));
    },
  },
  {
    name: 'credentials by the group name, as reconnection sends it',
    as: 'G',
    method: 'POST',
    path: '/v1/calls/credentials',
    body: v(() => ({ roomId: `tamsell/${f.R1}` })),
    status: 200,
    check: (r) => assert.equal(r.json.group, `tamsell/${f.R1}`),
  },
  {
    name: 'TURN renewal',
    as: 'G',
    method: 'GET',
    path: '/v1/calls/turn-credentials',
    status: 200,
    check: (r) => {
      assert.ok(r.json.turnExpiresAt > now());
      assert.equal(r.json.iceServers.length, 2);
      assert.equal(Object.keys(r.json).length, 2);
    },
  },
  { name: 'TURN renewal signed out', as: 'none', method: 'GET', path: '/v1/calls/turn-credentials', status: 401 },
  // revoking members and users
  {
    name: 'remove the owner from their room',
    as: 'A',
    method: 'DELETE',
    path: v(() => `/v1/rooms/${enc(f.R1)}/members/${enc(f.A.user.id)}`),
    status: 409,
  },
  {
    name: 'remove a member as a non-owner',
    as: 'G',
    method: 'DELETE',
    path: v(() => `/v1/rooms/${enc(f.R1)}/members/${enc(f.H.user.id)}`),
    status: 403,
  },
  {
    name: 'remove an unknown member',
    as: 'A',
    method: 'DELETE',
    path: v(() => `/v1/rooms/${enc(f.R1)}/members/${enc('x/y z')}`),
    status: 404,
  },
  {
    name: 'remove a member',
    as: 'A',
    method: 'DELETE',
    path: v(() => `/v1/rooms/${enc(f.R1)}/members/${enc(f.H.user.id)}`),
    status: 204,
  },
  {
    name: '... who no longer sees the room',
    as: 'H',
    method: 'GET',
    path: '/v1/rooms',
    status: 200,
    check: (r) => assert.deepEqual(r.json.rooms, []),
  },
  {
    name: '... nor gets its call credentials',
    as: 'H',
    method: 'POST',
    path: '/v1/calls/credentials',
    body: v(() => ({ roomId: f.R1 })),
    status: 403,
  },
  {
    name: 'revoke another owner',
    as: 'A',
    method: 'DELETE',
    path: v(() => `/v1/users/${enc(f.B.user.id)}`),
    status: 403,
  },
  {
    name: 'revoke a user outside my rooms',
    as: 'B',
    method: 'DELETE',
    path: v(() => `/v1/users/${enc(f.G.user.id)}`),
    status: 404,
  },
  { name: 'revoke a user', as: 'A', method: 'DELETE', path: v(() => `/v1/users/${enc(f.G.user.id)}`), status: 204 },
  { name: '... who is signed out everywhere', as: 'G', method: 'GET', path: '/v1/rooms', status: 401 },
  {
    name: '... and gets no call credentials to renew a call with',
    as: 'G',
    method: 'POST',
    path: '/v1/calls/credentials',
    body: v(() => ({ roomId: f.R1 })),
    status: 401,
  },
  { name: '... nor TURN credentials', as: 'G', method: 'GET', path: '/v1/calls/turn-credentials', status: 401 },
  {
    name: '... and cannot refresh',
    as: 'none',
    method: 'POST',
    path: '/v1/session/refresh',
    body: v(() => ({ refreshToken: f.G.refreshToken })),
    status: 401,
  },
  // sessions
  {
    name: 'refresh with an unknown token',
    as: 'none',
    method: 'POST',
    path: '/v1/session/refresh',
    body: { refreshToken: 'nope' },
    status: 401,
    check: (r) => assert.equal(r.json.error, 'Срок входа закончился. Войдите снова.'),
  },
  { name: 'refresh without a token', as: 'none', method: 'POST', path: '/v1/session/refresh', body: {}, status: 400 },
  {
    name: 'logout with null',
    as: 'H',
    method: 'POST',
    path: '/v1/session/logout',
    body: { refreshToken: null },
    status: 204,
  },
  { name: '... ends that sign-in', as: 'H', method: 'GET', path: '/v1/rooms', status: 401 },
  {
    name: 'logout with a number',
    as: 'A',
    method: 'POST',
    path: '/v1/session/logout',
    body: { refreshToken: 7 },
    status: 400,
  },
  // the rest
  { name: 'an unsupported method', as: 'A', method: 'PUT', path: '/v1/rooms', body: {}, status: 405 },
  { name: 'an unknown path', as: 'A', method: 'GET', path: '/v1/nothing', status: 404 },
  {
    name: 'health',
    as: 'none',
    method: 'GET',
    path: '/healthz',
    status: 200,
    check: (r) => assert.deepEqual(r.json, { status: 'ok' }),
  },
  { name: 'no update manifest', as: 'none', method: 'GET', path: '/updates/latest.json', status: 204 },
];

describe('endpoints', () => {
  for (const c of cases) {
    test(`${c.method} ${typeof c.path === 'string' ? c.path : '…'}: ${c.name}`, async () => {
      const resolve = (x) => (typeof x === 'function' ? x() : x);
      const r = await call(main.url, c.method, resolve(c.path), {
        token: tokens[c.as](),
        body: resolve(c.body),
        raw: resolve(c.raw),
        headers: resolve(c.headers) ?? {},
      });
      assert.equal(r.status, c.status, r.text);
      if (c.status >= 400) {
        assert.match(r.headers.get('content-type'), /^application\/json/);
        assert.equal(typeof r.json?.error, 'string', r.text);
        assert.match(r.json.error, /[А-Яа-яЁё]/); // a text for the user, in Russian
        assert.deepEqual(Object.keys(r.json), ['error']);
      }
      if (c.check) c.check(r);
    });
  }
});

test('the update manifest is served from the releases folder', async () => {
  const dir = join(world.dir, 'releases');
  mkdirSync(dir, { recursive: true });
  const manifest = {
    version: '0.2.0',
    notes: 'Новое',
    platforms: { 'windows-x86_64': { url: 'https://x/y.exe', signature: 'c2ln' } },
  };
  writeFileSync(join(dir, 'latest.json'), JSON.stringify(manifest));
  const r = await call(main.url, 'GET', '/updates/latest.json');
  assert.equal(r.status, 200);
  assert.deepEqual(r.json, manifest);
  writeFileSync(join(dir, 'latest.json'), '{not json');
  const broken = await call(main.url, 'GET', '/updates/latest.json');
  assert.equal(broken.status, 500);
  assert.match(main.stderr(), /update manifest/);
});
