// Limits no circle of friends reaches, as a client meets them: 409 with a Russian text in
// the one error shape; and the default lifetime of TURN credentials.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { activate, call, cli, makeWorld, startService } from './service.mjs';

let world;
let main;
before(async () => {
  world = makeWorld();
  main = await startService(world, { turn_ttl: undefined }); // the service's own default
});
after(async () => world.cleanup());

test('the 101st room of one owner is refused with a Russian text; another owner still creates rooms', async () => {
  const owner = await activate(main.url, cli(world, 'invite-owner'), 'Анна');
  const create = (token, name) => call(main.url, 'POST', '/v1/rooms', { token, body: { name } });
  for (let i = 0; i < 100; i++) assert.equal((await create(owner.accessToken, `Комната ${i}`)).status, 201);
  const refused = await create(owner.accessToken, 'Лишняя');
  assert.equal(refused.status, 409);
  assert.match(refused.headers.get('content-type'), /^application\/json/);
  assert.match(refused.json.error, /не больше 100 комнат/);
  const other = await activate(main.url, cli(world, 'invite-owner'), 'Борис');
  assert.equal((await create(other.accessToken, 'Своя')).status, 201);
});

test('the 51st open invitation of a room is refused until one is revoked', async () => {
  const owner = await activate(main.url, cli(world, 'invite-owner'), 'Вера');
  const room = (await call(main.url, 'POST', '/v1/rooms', { token: owner.accessToken, body: { name: 'Дача' } })).json
    .room;
  const invite = () =>
    call(main.url, 'POST', '/v1/invitations', { token: owner.accessToken, body: { roomId: room.id } });
  let first;
  for (let i = 0; i < 50; i++) {
    const r = await invite();
    assert.equal(r.status, 201);
    first ??= r.json;
  }
  const refused = await invite();
  assert.equal(refused.status, 409);
  assert.match(refused.json.error, /Отзовите ненужные/);
  const revoke = await call(main.url, 'DELETE', `/v1/invitations/${first.id}`, { token: owner.accessToken });
  assert.equal(revoke.status, 204);
  assert.equal((await invite()).status, 201);
});

test('TURN credentials live an hour at most by default: a revoked member relays no longer', async () => {
  const owner = await activate(main.url, cli(world, 'invite-owner'), 'Гена');
  const r = await call(main.url, 'GET', '/v1/calls/turn-credentials', { token: owner.accessToken });
  assert.equal(r.status, 200);
  const left = r.json.turnExpiresAt - Math.floor(Date.now() / 1000);
  assert.ok(left > 60 && left <= 3600, `${left} s`);
});
