// The service's command line beside a running service: owner invitations made, listed and
// revoked on the same database.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { activate, call, cli, makeWorld, startService } from './service.mjs';

let world;
let main;
before(async () => {
  world = makeWorld();
  main = await startService(world);
});
after(async () => world.cleanup());

const listed = () =>
  cli(world, 'owner-invitations')
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const m = /^(\S+) {2}created (\S+) {2}expires (\S+)$/.exec(line);
      assert.ok(m, line);
      return { id: m[1], created: Date.parse(m[2]), expires: Date.parse(m[3]) };
    });

test('owner invitations are listed until used or revoked, and a revoked code no longer signs in', async () => {
  assert.deepEqual(listed(), []);
  const used = cli(world, 'invite-owner');
  const kept = cli(world, 'invite-owner');
  const unwanted = cli(world, 'invite-owner');
  await activate(main.url, used, 'Первый владелец');

  const open = listed();
  assert.equal(open.length, 2);
  for (const row of open) {
    assert.ok(Math.abs(row.created - Date.now()) < 60000, JSON.stringify(row));
    assert.ok(Math.abs(row.expires - row.created - 365 * 86400000) < 2000, JSON.stringify(row));
  }
  // Made within one second, the two open ones are listed in no fixed order: the one revoked
  // here is whichever comes second, and exactly one of the two codes must then be refused.
  const [keptRow, revokedRow] = open;
  assert.match(cli(world, 'revoke-owner-invitation', {}, [revokedRow.id]), /revoked/);
  assert.deepEqual(
    listed().map((row) => row.id),
    [keptRow.id],
  );
  const answers = [];
  for (const [code, name] of [
    [kept, 'Второй владелец'],
    [unwanted, 'Чужой'],
  ]) {
    answers.push((await call(main.url, 'POST', '/v1/invitations/activate', { body: { code, name } })).status);
  }
  assert.deepEqual(answers.toSorted(), [200, 403]);
  assert.deepEqual(listed(), []);
});

test('revoking what is not an open owner invitation fails with a reason', async () => {
  const owner = await activate(main.url, cli(world, 'invite-owner'), 'Анна');
  const room = (await call(main.url, 'POST', '/v1/rooms', { token: owner.accessToken, body: { name: 'Кухня' } })).json
    .room;
  const roomInvitation = (
    await call(main.url, 'POST', '/v1/invitations', { token: owner.accessToken, body: { roomId: room.id } })
  ).json;
  const cases = [
    ['an unknown id', 'no-such-id', /no owner invitation/],
    ["a room's invitation", roomInvitation.id, /no owner invitation/],
  ];
  for (const [name, id, reason] of cases) {
    assert.throws(
      () => cli(world, 'revoke-owner-invitation', {}, [id]),
      (e) => e.status === 1 && reason.test(e.stderr),
      name,
    );
  }
  assert.throws(
    () => cli(world, 'revoke-owner-invitation'),
    (e) => e.status === 2 && /usage/.test(e.stderr),
  );
});
