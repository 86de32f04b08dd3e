import { describe, expect, it, vi } from 'vitest';
import { FakeHostBridge } from '../../testing/host/fakeHostBridge';
import { HostClient } from '../../host/host';
import { heldReply, jsonReply, textReply } from '../../testing/service/fakeFetch';
import { authSession, createTestRig } from '../../testing/service/testRig';
import type { Room } from '../../service/types';
import { createAppState } from './appState';
import { RoomsLoader, reportCallActivity, subscribeExitRequested } from './shellWatchers';

const rooms: Room[] = [
  { id: 'r1', name: 'Кухня', members: 2 },
  { id: 2, name: 'Дача', members: 5 },
];

function signedInState(): ReturnType<typeof createAppState> {
  const state = createAppState(null);
  state.session = authSession('a');
  return state;
}

describe('RoomsLoader', () => {
  it.each([
    ['nothing selected: the first room', null, 'r1'],
    ['the selected room again, found by id', { id: 2, name: 'old name', members: 1 }, 2],
    ['an id of another JSON type does not match', { id: '2', name: 'Дача', members: 5 }, 'r1'],
    ['a selected room that is gone: the first room', { id: 'gone', name: 'x', members: 1 }, 'r1'],
  ] as const)('%s', async (_name, selected, expectedId) => {
    const { api, net } = createTestRig();
    net.reply(jsonReply(200, { rooms }));
    const state = signedInState();
    state.selectedRoom = selected === null ? null : { ...selected };
    await new RoomsLoader(state, api).run();
    expect(state.roomList).toEqual(rooms);
    expect(state.selectedRoom?.id).toBe(expectedId);
    expect(state.selectedRoom?.name).toBe(rooms.find((r) => r.id === expectedId)?.name);
    expect(state.busy).toBe(false);
  });

  it.each([
    ['an empty list', { rooms: [] }],
    ['an answer without its list', {}],
  ])('%s: no rooms, nothing selected', async (_name, answer) => {
    const { api, net } = createTestRig();
    net.reply(jsonReply(200, answer));
    const state = signedInState();
    state.selectedRoom = rooms[0] ?? null;
    await new RoomsLoader(state, api).run();
    expect(state.roomList).toEqual([]);
    expect(state.selectedRoom).toBeNull();
  });

  it('is busy while loading; a failure shows in the banner and keeps the list', async () => {
    const { api, net } = createTestRig();
    const held = heldReply();
    net.reply(held.reply);
    const state = signedInState();
    state.roomList = [...rooms];
    const run = new RoomsLoader(state, api).run();
    expect(state.busy).toBe(true);
    held.release(jsonReply(500, { error: 'База недоступна' }));
    await run;
    expect(state.errorText).toBe('База недоступна');
    expect(state.roomList).toEqual(rooms);
    expect(state.busy).toBe(false);
  });

  it('without a session empties the list and the selection, with no request', async () => {
    const { api, net } = createTestRig();
    const state = createAppState(null);
    state.roomList = [...rooms];
    state.selectedRoom = rooms[0] ?? null;
    await new RoomsLoader(state, api).run();
    expect(state.roomList).toEqual([]);
    expect(state.selectedRoom).toBeNull();
    expect(net.requests).toHaveLength(0);
  });

  it('an answer for an older session is dropped; the newer run owns busy', async () => {
    const { api, net } = createTestRig();
    const older = heldReply();
    const newer = heldReply();
    net.reply(older.reply, newer.reply);
    const state = signedInState();
    const loader = new RoomsLoader(state, api);
    const first = loader.run();
    state.session = authSession('b');
    const second = loader.run();
    older.release(jsonReply(200, { rooms: [{ id: 'stale', name: 'x', members: 1 }] }));
    await first;
    expect(state.roomList).toEqual([]);
    expect(state.busy).toBe(true);
    newer.release(jsonReply(200, { rooms }));
    await second;
    expect(state.roomList).toEqual(rooms);
    expect(state.busy).toBe(false);
  });

  it('a failure for an older session is dropped too', async () => {
    const { api, net } = createTestRig();
    const older = heldReply();
    net.reply(older.reply, jsonReply(200, { rooms }));
    const state = signedInState();
    const loader = new RoomsLoader(state, api);
    const first = loader.run();
    await loader.run();
    older.release(textReply(502, '<html>'));
    await first;
    expect(state.errorText).toBe('');
    expect(state.roomList).toEqual(rooms);
  });

  it('signing out while the list loads leaves nothing busy and drops the answer', async () => {
    const { api, net } = createTestRig();
    const held = heldReply();
    net.reply(held.reply);
    const state = signedInState();
    const loader = new RoomsLoader(state, api);
    const first = loader.run();
    state.session = null;
    await loader.run();
    expect(state.busy).toBe(false);
    held.release(jsonReply(200, { rooms }));
    await first;
    expect(state.roomList).toEqual([]);
    expect(state.busy).toBe(false);
  });

  it('after dispose a pending answer is dropped', async () => {
    const { api, net } = createTestRig();
    const held = heldReply();
    net.reply(held.reply);
    const state = signedInState();
    const loader = new RoomsLoader(state, api);
    const run = loader.run();
    loader.dispose();
    held.release(jsonReply(200, { rooms }));
    await run;
    expect(state.roomList).toEqual([]);
    expect(state.busy).toBe(false);
  });
});

describe('reportCallActivity', () => {
  it.each([
    ['ended', false],
    ['reconnecting', true],
    ['connected', true],
  ] as const)('signed in, %s → set_call_active %s', (status, active) => {
    const bridge = new FakeHostBridge();
    const state = signedInState();
    state.callStatus = status;
    reportCallActivity(state, new HostClient(bridge));
    expect(bridge.calls).toEqual([{ name: 'set_call_active', args: { active } }]);
  });

  it('says nothing while signed out, and a host failure is ignored', async () => {
    const bridge = new FakeHostBridge();
    const host = new HostClient(bridge);
    reportCallActivity(createAppState(null), host);
    expect(bridge.calls).toEqual([]);
    reportCallActivity(signedInState(), new HostClient(null));
    await new Promise((resolve) => setTimeout(resolve, 0)); // an unhandled rejection would fail the run
  });
});

describe('subscribeExitRequested', () => {
  it.each([
    ['the call is left', async () => undefined],
    ['leaving the call fails', async () => Promise.reject(new Error('no'))],
  ])('asks finish_exit after %s', async (_name, leave) => {
    const bridge = new FakeHostBridge();
    const order: string[] = [];
    const leaveCall = vi.fn(async () => {
      order.push('leave');
      await leave();
    });
    const unlisten = await subscribeExitRequested(new HostClient(bridge), leaveCall);
    bridge.emit('exit-requested', null);
    await vi.waitFor(() => expect(bridge.commandNames()).toEqual(['finish_exit']));
    expect(order).toEqual(['leave']);
    unlisten();
    bridge.emit('exit-requested', null);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(leaveCall).toHaveBeenCalledTimes(1);
  });
});
