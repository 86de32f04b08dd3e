import { describe, expect, it, vi } from 'vitest';
import {
  addChatLine,
  chatText,
  clearChat,
  MAX_CHAT_LINES,
  MAX_CHAT_TEXT,
  sayInChat,
  setChatOpen,
  type ChatState,
} from './chat-log';
import type { ConferenceChatMessage } from '../session/conference-ports';

const NOW = Date.UTC(2026, 11, 16, 20, 0);

function chatState(): ChatState {
  return { chatLines: [], chatUnread: 0, chatOpen: false };
}

function line(source: string, text: string, more: Partial<ConferenceChatMessage> = {}): ConferenceChatMessage {
  return {
    source,
    username: source === 'me' ? 'Я' : 'Анна',
    dest: '',
    kind: '',
    time: null,
    text,
    history: false,
    ...more,
  };
}

describe('the chat of a call', () => {
  it('keeps each line with its sender, time and kind; the own line is marked own', () => {
    const state = chatState();
    addChatLine(state, line('a1', 'привет', { time: NOW - 5000 }), 'me', NOW);
    addChatLine(state, line('me', 'машет рукой', { kind: 'me' }), 'me', NOW);
    addChatLine(state, line('a1', 'только тебе', { dest: 'me', username: null }), 'me', NOW);
    expect(state.chatLines).toEqual([
      {
        id: 1,
        senderId: 'a1',
        name: 'Анна',
        own: false,
        time: NOW - 5000,
        text: 'привет',
        action: false,
        toMeOnly: false,
      },
      { id: 2, senderId: 'me', name: 'Я', own: true, time: NOW, text: 'машет рукой', action: true, toMeOnly: false },
      { id: 3, senderId: 'a1', name: null, own: false, time: NOW, text: 'только тебе', action: false, toMeOnly: true },
    ]);
  });

  it("counts others' lines as unread while the panel is closed, never the own ones", () => {
    const cases: { steps: (['line', string] | ['open', boolean])[]; unread: number }[] = [
      {
        steps: [
          ['line', 'a1'],
          ['line', 'b2'],
        ],
        unread: 2,
      },
      {
        steps: [
          ['line', 'me'],
          ['line', 'me'],
        ],
        unread: 0,
      },
      {
        steps: [
          ['line', 'a1'],
          ['open', true],
        ],
        unread: 0,
      },
      {
        steps: [
          ['open', true],
          ['line', 'a1'],
        ],
        unread: 0,
      },
      {
        steps: [
          ['line', 'a1'],
          ['open', true],
          ['open', false],
          ['line', 'b2'],
        ],
        unread: 1,
      },
      // A line from the server itself (no source) is someone else's too.
      { steps: [['line', '']], unread: 1 },
    ];
    for (const c of cases) {
      const state = chatState();
      for (const [what, arg] of c.steps) {
        if (what === 'line') addChatLine(state, line(arg, 'x'), 'me', NOW);
        else setChatOpen(state, arg);
      }
      expect(state.chatUnread, JSON.stringify(c.steps)).toBe(c.unread);
    }
  });

  it('keeps only the newest lines of a long chat, ids still counting up', () => {
    const state = chatState();
    for (let i = 0; i < MAX_CHAT_LINES + 3; i++) addChatLine(state, line('a1', `#${i}`), 'me', NOW);
    expect(state.chatLines).toHaveLength(MAX_CHAT_LINES);
    expect(state.chatLines[0]?.text).toBe('#3');
    expect(state.chatLines.at(-1)?.id).toBe(MAX_CHAT_LINES + 3);
  });

  it('forgets everything when cleared', () => {
    const state = chatState();
    addChatLine(state, line('a1', 'x'), 'me', NOW);
    setChatOpen(state, true);
    clearChat(state);
    expect(state).toEqual(chatState());
  });
});

describe('what the user types', () => {
  it.each([
    ['a line', 'привет', 'привет'],
    ['blanks around it', '  привет \n', 'привет'],
    ['blanks only', ' \n\t ', null],
    ['nothing', '', null],
    ['markup, as it is', '<b>жирный</b>', '<b>жирный</b>'],
    ['the longest line, counted in characters', '😀'.repeat(MAX_CHAT_TEXT), '😀'.repeat(MAX_CHAT_TEXT)],
  ])('%s', (_name, typed, want) => {
    expect(chatText(typed)).toBe(want);
  });

  it('refuses a line over the limit', () => {
    expect(() => chatText('я'.repeat(MAX_CHAT_TEXT + 1))).toThrow(expect.objectContaining({ kind: 'chat-too-long' }));
  });

  it('sends through the session, says nothing for an empty line, and fails without a call', () => {
    const session = { sendChat: vi.fn() };
    expect(sayInChat(session, ' привет ')).toBe(true);
    expect(sayInChat(session, '   ')).toBe(false);
    expect(session.sendChat.mock.calls).toEqual([['привет']]);
    expect(() => sayInChat(null, 'привет')).toThrow(expect.objectContaining({ kind: 'no-connection' }));
  });
});
