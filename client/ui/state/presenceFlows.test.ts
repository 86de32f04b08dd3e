// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { eventStreamReply, jsonReply } from '../../testing/service/fakeFetch';
import { rooms, session, settle, uiRig } from '../../testing/ui/uiRig';
import type { PresencePerson, PresenceRoom } from '../../service/types';
import { createAppState } from './appState';
import { startAppWatchers } from './appWatchers';
import {
  ARRIVAL_NOTIFICATIONS_STORAGE_KEY,
  type ArrivalNotification,
  openNotifiedRoom,
  PresenceBoard,
  roomTag,
  setArrivalNotifications,
} from './presenceFlows';

const ME: PresencePerson = { userId: 'me', name: 'Саша', since: 100, self: true };
const ANNA: PresencePerson = { userId: 'u1', name: 'Аня', since: 110, self: false };
const BORIS: PresencePerson = { userId: 'u2', name: 'Боря', since: 120, self: false };

function call(roomId: string, ...people: PresencePerson[]): PresenceRoom {
  return { roomId, since: people[0]?.since ?? 0, people };
}

function boardRig() {
  const state = createAppState(null);
  state.roomList = rooms(2, 3);
  const shown: ArrivalNotification[] = [];
  const board = new PresenceBoard(state, (notification) => shown.push(notification));
  return { state, board, shown };
}

interface DecisionCase {
  name: string;
  /** What the feed told before the change under test. */
  before?: (board: PresenceBoard) => void;
  change: (board: PresenceBoard) => void;
  inCall?: boolean;
  switchOff?: boolean;
  titles: string[];
}

const decisions: DecisionCase[] = [
  {
    name: 'a friend arrives: exactly one notification',
    before: (b) => b.snapshot([]),
    change: (b) => b.room(call('r0', ANNA)),
    titles: ['Аня в комнате «Комната 0»'],
  },
  {
    name: 'two arrive in one change: one notification naming both',
    before: (b) => b.snapshot([call('r1', BORIS)]),
    change: (b) => b.room(call('r1', BORIS, ANNA, { ...ME, userId: 'u3', name: 'Вера', self: false })),
    titles: ['Аня и Вера в комнате «Комната 1»'],
  },
  {
    name: 'the first snapshot after start tells who was there',
    change: (b) => b.snapshot([call('r0', ANNA)]),
    titles: [],
  },
  {
    name: 'a later snapshot (after a reconnect) tells who came meanwhile',
    before: (b) => b.snapshot([call('r0', ANNA)]),
    change: (b) => b.snapshot([call('r0', ANNA), call('r1', BORIS)]),
    titles: ['Боря в комнате «Комната 1»'],
  },
  {
    name: 'the own join (this or another device)',
    before: (b) => b.snapshot([call('r0', ANNA)]),
    change: (b) => b.room(call('r0', ME, ANNA)),
    titles: [],
  },
  {
    name: 'someone leaves',
    before: (b) => b.snapshot([call('r0', ANNA, BORIS)]),
    change: (b) => b.room(call('r0', BORIS)),
    titles: [],
  },
  {
    name: 'while the user is in a call',
    before: (b) => b.snapshot([]),
    change: (b) => b.room(call('r0', ANNA)),
    inCall: true,
    titles: [],
  },
  {
    name: 'with the switch off',
    before: (b) => b.snapshot([]),
    change: (b) => b.room(call('r0', ANNA)),
    switchOff: true,
    titles: [],
  },
  {
    name: 'a room not in the list yet is still told, without its name',
    before: (b) => b.snapshot([]),
    change: (b) => b.room(call('new', ANNA)),
    titles: ['Аня в звонке'],
  },
];

describe('arrival notifications', () => {
  it.each(decisions)('$name', ({ before, change, inCall, switchOff, titles }) => {
    const rig = boardRig();
    before?.(rig.board);
    rig.state.callStatus = inCall ? 'connected' : 'ended';
    rig.state.arrivalNotifications = !switchOff;
    change(rig.board);
    expect(rig.shown.map((shown) => shown.title)).toEqual(titles);
    for (const shown of rig.shown) {
      expect(shown.body).toBe('Звонок идёт. Нажмите, чтобы открыть комнату.');
    }
  });

  it('the switch is kept in the storage, and a refusing storage keeps it for the run', () => {
    const state = createAppState(null);
    const stored = new Map<string, string>();
    setArrivalNotifications(state, { setItem: (key, value) => void stored.set(key, value) }, false);
    expect([state.arrivalNotifications, stored.get(ARRIVAL_NOTIFICATIONS_STORAGE_KEY)]).toEqual([false, 'off']);
    const refusing = {
      setItem: () => {
        throw new Error('QuotaExceededError');
      },
    };
    setArrivalNotifications(state, refusing, true);
    expect(state.arrivalNotifications).toBe(true);
  });
});

describe('the presence board', () => {
  it('keeps the rooms told: a room record replaces its room, an empty one removes it', () => {
    const rig = boardRig();
    rig.board.snapshot([call('r0', ANNA), call('r1', BORIS)]);
    rig.board.room(call('r0', ANNA, ME));
    rig.board.room(call('r1'));
    expect(rig.state.presenceRooms).toEqual([call('r0', ANNA, ME)]);
    rig.board.reset();
    expect(rig.state.presenceRooms).toEqual([]);
    // After a reset the next snapshot is a first one again.
    rig.board.snapshot([call('r0', ANNA)]);
    expect(rig.shown).toEqual([]);
  });

  it.each([
    ['selects the room named by the tag', { tag: roomTag('r1') }, false, 'r1'],
    ['keeps the call’s room during a call', { tag: roomTag('r1') }, true, 'r0'],
    ['ignores a room that is gone', { tag: roomTag('r9') }, false, 'r0'],
    ['ignores a payload without a tag', null, false, 'r0'],
    ['tells a numeric id from its text', { tag: roomTag(1) }, false, 'r0'],
  ])('a click on a notification %s', (_name, payload, inCall, selected) => {
    const state = createAppState(null);
    state.roomList = rooms(2, 3);
    state.selectedRoom = state.roomList[0] ?? null;
    state.callStatus = inCall ? 'connected' : 'ended';
    openNotifiedRoom(state, payload);
    expect(state.selectedRoom?.id).toBe(selected);
  });
});

describe('presence in the running page', () => {
  const stops: (() => void)[] = [];
  afterEach(() => stops.splice(0).forEach((stop) => stop()));

  it('follows the channel while signed in, notifies through the host, and stops at sign-out', async () => {
    const rig = uiRig();
    const line = eventStreamReply();
    let opened: { signal?: AbortSignal | undefined; token: string | null } | null = null;
    rig.net.route('/v1/presence/stream', (request) => {
      opened = { signal: request.signal, token: request.headers.get('Authorization') };
      return line.reply(request);
    });
    stops.push(startAppWatchers(rig.context));
    await settle();
    expect(opened).toBeNull();
    rig.net.reply(jsonReply(200, { rooms: rooms(1, 2) }));
    rig.context.api.setTokens(session());
    rig.state.session = session();
    await settle();
    expect(opened).toMatchObject({ token: 'Bearer access' });

    line.send('snapshot', { rooms: [call('r1', BORIS)] });
    await settle();
    expect(rig.state.presenceRooms).toEqual([call('r1', BORIS)]);
    line.send('room', call('r0', ANNA));
    await settle();
    const shown = rig.bridge.calls.filter((c) => c.name === 'show_notification');
    expect(shown.map((c) => c.args)).toEqual([
      { title: 'Аня в комнате «Комната 0»', body: 'Звонок идёт. Нажмите, чтобы открыть комнату.', tag: '"r0"' },
    ]);

    rig.bridge.emit('notification-clicked', { tag: '"r0"' });
    expect(rig.state.selectedRoom?.id).toBe('r0');

    rig.state.session = null;
    await settle();
    expect(opened!.signal?.aborted).toBe(true);
    expect(rig.state.presenceRooms).toEqual([]);
  });

  it('a host that cannot notify costs only the notification', async () => {
    const rig = uiRig();
    const line = eventStreamReply();
    rig.net.route('/v1/presence/stream', line.reply);
    rig.bridge.failures.set('show_notification', 'the tray is not available');
    stops.push(startAppWatchers(rig.context));
    rig.net.reply(jsonReply(200, { rooms: rooms(1) }));
    rig.state.session = session();
    await settle();
    line.send('snapshot', { rooms: [] });
    line.send('room', call('r0', ANNA));
    await settle();
    expect(rig.bridge.commandNames()).toContain('show_notification');
    expect(rig.state.presenceRooms).toEqual([call('r0', ANNA)]);
    expect(rig.state.errorText).toBe('');
  });
});
