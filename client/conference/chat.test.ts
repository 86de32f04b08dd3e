import { describe, expect, it, vi } from 'vitest';
import { parseChat, parseTime } from './chat';
import { logged, rig } from '../testing/conference/test-fakes';

describe('chat times', () => {
  it.each([
    ['an ISO 8601 text', '2026-12-16T09:30:00.5Z', Date.UTC(2026, 11, 16, 9, 30, 0, 500)],
    ['an ISO text with an offset', '2026-12-16T12:30:00+03:00', Date.UTC(2026, 11, 16, 9, 30)],
    ['a version-1 integer', 1_700_000_000_000, 1_700_000_000_000],
    ['an empty text', '', null],
    ['no time', undefined, null],
    ['a text that is no date', 'вчера', null],
    ['a number that is no time', Number.NaN, null],
    ['an object', { at: 1 }, null],
  ])('%s', (_name, value, want) => {
    expect(parseTime(value)).toBe(want);
  });
});

describe('reading a chat message', () => {
  const full = {
    type: 'chat',
    source: 'a1',
    username: 'Анна',
    dest: 'b2',
    kind: 'me',
    privileged: true,
    time: '2026-12-16T09:30:00Z',
    value: '<img src=x onerror=alert(1)>',
  };

  it('keeps every field the server stamped, and the text exactly as sent', () => {
    expect(parseChat(full)).toEqual({
      source: 'a1',
      username: 'Анна',
      dest: 'b2',
      kind: 'me',
      privileged: true,
      time: Date.UTC(2026, 11, 16, 9, 30),
      text: '<img src=x onerror=alert(1)>',
      history: false,
    });
  });

  it.each([
    [
      'a plain line without kind, dest or name',
      { type: 'chat', source: 'a1', value: 'привет' },
      { kind: '', dest: '', username: null },
    ],
    ['a null kind', { type: 'chat', kind: null, value: 'x' }, { kind: '' }],
    ['a caption', { type: 'chat', kind: 'caption', value: 'x' }, { kind: 'caption' }],
    ['the server itself (no source)', { type: 'chat', value: 'x' }, { source: '' }],
    ['a replayed line', { type: 'chathistory', value: 'x' }, { history: true }],
    ['privileged only when exactly true', { type: 'chat', privileged: 'true', value: 'x' }, { privileged: false }],
    ['an empty text', { type: 'chat', value: '' }, { text: '' }],
  ])('reads %s', (_name, message, want) => {
    expect(parseChat(message)).toMatchObject(want);
  });

  it.each([
    ['a value that is no text', { type: 'chat', value: { text: 'x' } }],
    ['no value', { type: 'chat' }],
    ['an unknown kind', { type: 'chat', kind: 'shout', value: 'x' }],
    ['a kind that is no text', { type: 'chat', kind: 3, value: 'x' }],
  ])('refuses %s', (_name, message) => {
    expect(parseChat(message)).toBeNull();
  });

  it('logs a line it cannot read and does not pass it on', () => {
    const { sc, socket, logs } = rig();
    const onchat = vi.fn();
    sc.onchat = onchat;
    socket.receive({ type: 'chat', kind: 'shout', value: 'x' });
    expect(onchat).not.toHaveBeenCalled();
    expect(logged(logs, 'Unreadable chat message')).toBe(true);
  });
});

describe('sending chat', () => {
  it('sends a line to the group or to one member under the own id and name', () => {
    const { sc, socket } = rig();
    sc.username = 'Борис';
    sc.chat('всем привет');
    sc.chat('только тебе', 'a1');
    sc.chat('машет рукой', null, 'me');
    expect(socket.sent.filter((m) => m.type === 'chat')).toEqual([
      { type: 'chat', source: sc.id, dest: '', kind: '', username: 'Борис', value: 'всем привет' },
      { type: 'chat', source: sc.id, dest: 'a1', kind: '', username: 'Борис', value: 'только тебе' },
      { type: 'chat', source: sc.id, dest: '', kind: 'me', username: 'Борис', value: 'машет рукой' },
    ]);
  });

  it('leaves the name out before the join gave one, and fails without an open socket', () => {
    const { sc, socket } = rig();
    sc.chat('x');
    expect(socket.last('chat')).not.toHaveProperty('username');
    sc.close();
    expect(() => sc.chat('y')).toThrow('Connection is not open');
  });
});
