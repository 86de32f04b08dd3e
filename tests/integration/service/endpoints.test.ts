// Every endpoint of the table against the real service: an owner with two rooms, a second
// user who comes in by invitation and redeems a second one, then loses access step by step.

import { beforeAll, describe, expect, it } from 'vitest';
import { ServiceError } from '../../../client/service/errors';
import { activateInvitation } from '../../../client/service/session';
import { failureOf } from '../../../client/testing/service/testRig';
import type { Id, Room, RoomMember } from '../../../client/service/types';
import { type SignedIn, mintOwnerCode, signIn, stackClient, uniqueName } from './stack';

let owner: SignedIn;
let guest: SignedIn;
let kitchen: Room;
let dacha: Room;
let guestId: Id;

function expectRoom(value: unknown): asserts value is Room {
  expect(value).toMatchObject({ id: expect.any(String), name: expect.any(String), members: expect.any(Number) });
}

/** "ok", or the text of the failure: what the user would see. */
/** What a request came to, comparable across paths: "ok", or the failure's kind, status and text. */
function outcome(request: Promise<unknown>): Promise<string> {
  return request.then(
    () => 'ok',
    (failure: unknown) =>
      failure instanceof ServiceError
        ? `${failure.kind} ${failure.status ?? ''} ${failure.serviceText ?? ''}`
        : String(failure),
  );
}

function roomIds(answer: { rooms?: Room[] }): Id[] {
  return (answer.rooms ?? []).map((room) => room.id);
}

beforeAll(async () => {
  owner = await signIn(mintOwnerCode(), uniqueName('Владелец'));
  const created = await owner.api.createRoom(' Кухня ');
  expectRoom(created.room);
  kitchen = created.room;
  const second = await owner.api.createRoom('Дача');
  expectRoom(second.room);
  dacha = second.room;
});

describe('rooms and invitations of an owner', () => {
  it('createRoom answers the new room and rooms lists it', async () => {
    expect(kitchen.members).toBe(1);
    expect(kitchen.name.trim()).toBe('Кухня');
    const answer = await owner.api.rooms();
    expect(roomIds(answer)).toEqual(expect.arrayContaining([kitchen.id, dacha.id]));
    for (const room of answer.rooms ?? []) expectRoom(room);
  });

  it('createInvite, invitations and revokeInvite', async () => {
    const invite = await owner.api.createInvite(dacha.id);
    expect(invite).toMatchObject({ id: expect.any(String), code: expect.stringMatching(/^TAM-/), roomName: 'Дача' });

    const listed = await owner.api.invitations(dacha.id);
    const entry = listed.invitations?.find((i) => i.id === invite.id);
    expect(entry).toMatchObject({ id: invite.id, roomId: dacha.id, roomName: 'Дача', expiresAt: expect.any(Number) });
    expect(entry?.expiresAt).toBeGreaterThan(Date.now() / 1000);
    expect(JSON.stringify(listed)).not.toContain(invite.code ?? 'no code');

    await expect(owner.api.revokeInvite(invite.id ?? '')).resolves.toBeUndefined();
    const after = await owner.api.invitations(dacha.id);
    expect(after.invitations?.some((i) => i.id === invite.id)).toBe(false);

    const client = stackClient();
    const refused = await failureOf(activateInvitation(client.api, invite.code ?? '', 'Никто'));
    expect(refused.message).not.toMatch(/^Ошибка сервера/);
  });
});

describe('a second user', () => {
  beforeAll(async () => {
    const invite = await owner.api.createInvite(kitchen.id);
    guest = await signIn(invite.code ?? '', uniqueName('Гость'));
  });

  it('comes in through the invitation with access to that room only, as a non-owner', async () => {
    expect(guest.session.user.owner).toBe(false);
    expect(roomIds(await guest.api.rooms())).toEqual([kitchen.id]);
  });

  it('redeemInvite gives the second room; a code typed with spaces works', async () => {
    const invite = await owner.api.createInvite(dacha.id);
    const answer = await guest.api.redeemInvite(`  ${invite.code ?? ''} `);
    expect(answer.roomId).toBe(dacha.id);
    const rooms = await guest.api.rooms();
    expect(roomIds(rooms)).toEqual(expect.arrayContaining([kitchen.id, dacha.id]));
    expect(rooms.rooms?.find((r) => r.id === dacha.id)?.members).toBe(2);
  });

  it('roomMembers lists the owner and the guest', async () => {
    const answer = await owner.api.roomMembers(dacha.id);
    const members: RoomMember[] = answer.members ?? [];
    for (const member of members) {
      expect(member).toMatchObject({ id: expect.any(String), name: expect.any(String), owner: expect.any(Boolean) });
    }
    expect(members.find((m) => m.owner)?.name).toBe(owner.session.user.name);
    const guestEntry = members.find((m) => m.name === guest.session.user.name);
    expect(guestEntry?.owner).toBe(false);
    guestId = guestEntry?.id ?? '';
    expect(guestId).not.toBe('');
  });

  it('callCredentials and turnCredentials answer every member', async () => {
    const credentials = await guest.api.callCredentials(kitchen.id);
    expect(credentials).toMatchObject({
      group: expect.any(String),
      username: expect.any(String),
      authServer: expect.stringMatching(/^https:\/\//),
      groupLocation: expect.stringMatching(/^https:\/\/.*\/group\/.+\/$/),
      joinCode: expect.any(String),
      websocketUrl: expect.stringMatching(/^wss:\/\//),
      turnExpiresAt: expect.any(Number),
    });
    expect(credentials.groupLocation).toContain(credentials.group ?? 'no group');
    expect(credentials.iceServers?.length).toBeGreaterThan(0);
    for (const server of credentials.iceServers ?? []) {
      expect(server.urls).toBeDefined();
    }
    expect(
      credentials.iceServers?.some((s) => typeof s.credential === 'string' && typeof s.username === 'string'),
    ).toBe(true);

    const turn = await guest.api.turnCredentials();
    expect(turn.iceServers?.length).toBeGreaterThan(0);
    expect(turn.turnExpiresAt).toBeGreaterThan(Date.now() / 1000);
  });

  it('revokeRoomMember takes the room away from the guest', async () => {
    await expect(owner.api.revokeRoomMember(dacha.id, guestId)).resolves.toBeUndefined();
    expect(roomIds(await guest.api.rooms())).toEqual([kitchen.id]);
    const failure = await failureOf(guest.api.callCredentials(dacha.id));
    expect(failure.message).not.toMatch(/^Ошибка сервера/);
  });

  it('revokeUser ends every sign-in of the guest', async () => {
    await expect(owner.api.revokeUser(guestId)).resolves.toBeUndefined();
    expect(await failureOf(guest.api.rooms())).toMatchObject({ name: 'ServiceError', kind: 'refused' });
    expect(guest.bridge.saved).toBeNull();
  });
});

describe('identifiers in paths are percent-encoded', () => {
  // The service also takes a room's conference group ("tamsell/<roomId>") wherever it takes a
  // room id, so a "/" that arrives as %2F inside one path segment finds the room.
  it('a group name with "/" reaches the service as one segment', async () => {
    const group = (await owner.api.callCredentials(kitchen.id)).group ?? '';
    expect(group).toContain('/');
    const byGroup = await owner.api.roomMembers(group);
    const byId = await owner.api.roomMembers(kitchen.id);
    expect(byGroup.members).toEqual(byId.members);
    await expect(owner.api.invitations(group)).resolves.toHaveProperty('invitations');
  });

  // An unknown id that holds "/", " ", "?", "&" or "%" must reach the service as that one
  // id, so it gets the same answer as any other unknown id (not another route's answer).
  it.each(['a/b', '100%', '../rooms', 'x?roomId=1&y', 'a b'])('%s', async (odd) => {
    const unknown = '0000000000000000';
    expect(await outcome(owner.api.roomMembers(odd))).toBe(await outcome(owner.api.roomMembers(unknown)));
    expect(await outcome(owner.api.invitations(odd))).toBe(await outcome(owner.api.invitations(unknown)));
    expect(await outcome(owner.api.revokeRoomMember(kitchen.id, odd))).toBe(
      await outcome(owner.api.revokeRoomMember(kitchen.id, unknown)),
    );
  });
});
