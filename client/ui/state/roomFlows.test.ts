import { GENERIC_ERROR_TEXT } from '../texts';
import { describe, expect, it } from 'vitest';
import { heldReply, jsonReply } from '../../testing/service/fakeFetch';
import { createTestRig } from '../../testing/service/testRig';
import { createAppState } from './appState';
import { createInvitation, INVITATION_LIFETIME_S, submitCreateRoom, submitJoinByCode } from './roomFlows';

function ownerState() {
  const state = createAppState(null);
  state.session = { accessToken: 'a', refreshToken: 'r', user: { name: 'Саша', owner: true } };
  state.roomList = [
    { id: 'r1', name: 'Кухня', members: 2 },
    { id: 'r2', name: 'Дача', members: 1 },
  ];
  state.selectedRoom = state.roomList[0] ?? null;
  return state;
}

describe('answers that arrive after things changed', () => {
  it.each([
    ['the room changed', (state: ReturnType<typeof ownerState>) => (state.selectedRoom = state.roomList[1] ?? null)],
    ['the user signed out', (state: ReturnType<typeof ownerState>) => (state.session = null)],
  ])('a new invitation is not shown when %s', async (_name, change) => {
    const { api, net } = createTestRig();
    const held = heldReply();
    net.reply(held.reply);
    const state = ownerState();
    const run = createInvitation(state, api);
    change(state);
    held.release(jsonReply(200, { id: 'i9', code: 'TAM-LATE', roomName: 'Кухня' }));
    await run;
    expect(state.generatedCode).toBe('');
    expect(state.pendingInvitations).toEqual([]);
    expect(state.busy).toBe(false);
  });

  it('a room created after sign-out is not put into the next session', async () => {
    const { api, net } = createTestRig();
    const held = heldReply();
    net.reply(held.reply);
    const state = ownerState();
    state.createRoomOpen = true;
    const run = submitCreateRoom(state, api);
    state.session = null;
    state.roomList = [];
    held.release(jsonReply(200, { room: { id: 'r9', name: 'Поздняя', members: 1 } }));
    await run;
    expect(state.roomList).toEqual([]);
    expect(state.busy).toBe(false);
  });

  it.each([
    ['createRoom without its room', () => submitCreateRoom, { ok: true }],
    ['createInvite without a code', () => createInvitation, { id: 'i1' }],
  ])('%s: the generic text, nothing half-made', async (_name, flow, answer) => {
    const { api, net } = createTestRig();
    net.reply(jsonReply(200, answer));
    const state = ownerState();
    await flow()(state, api);
    expect(state.dialogErrorText).toBe(GENERIC_ERROR_TEXT);
    expect(state.roomList).toHaveLength(2);
    expect(state.generatedCode).toBe('');
  });
});

describe('submitCreateRoom', () => {
  it.each([
    ['outside a call the new room is selected', 'ended', 'r9'],
    ["during a call the selection stays on the call's room", 'connected', 'r1'],
  ] as const)('%s', async (_name, status, selected) => {
    const { api, net } = createTestRig();
    net.reply(jsonReply(200, { room: { id: 'r9', name: 'Новая', members: 1 } }));
    const state = ownerState();
    state.callStatus = status;
    state.createRoomOpen = true;
    await submitCreateRoom(state, api);
    expect(state.roomList.map((room) => room.id)).toEqual(['r1', 'r2', 'r9']);
    expect(state.selectedRoom?.id).toBe(selected);
    expect(state.createRoomOpen).toBe(false);
  });
});

describe('createInvitation', () => {
  it('dates the new row a year from now, in whole seconds', async () => {
    const { api, net } = createTestRig();
    net.reply(jsonReply(200, { id: 'i1', code: 'TAM-1', roomName: 'Кухня' }));
    const state = ownerState();
    await createInvitation(state, api, () => 1_700_000_000_999);
    expect(state.pendingInvitations).toEqual([
      { id: 'i1', roomId: 'r1', roomName: 'Кухня', expiresAt: 1_700_000_000 + INVITATION_LIFETIME_S },
    ]);
    expect(net.bodies()).toEqual([{ roomId: 'r1' }]);
  });
});

describe('submitJoinByCode', () => {
  it('matches the redeemed room by id and JSON type', async () => {
    const { api, net } = createTestRig();
    net.reply(jsonReply(200, { roomId: 7 }), jsonReply(200, { rooms: [{ id: '7', name: 'Текст', members: 1 }] }));
    const state = ownerState();
    state.joinByCodeOpen = true;
    await submitJoinByCode(state, api);
    expect(state.selectedRoom).toBeNull();
    expect(state.joinByCodeOpen).toBe(false);
  });
});
