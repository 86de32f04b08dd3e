import { describe, expect, it } from 'vitest';
import { chatPieces, chatTime, unreadBadge, type ChatPiece } from './chatText';

const text = (t: string): ChatPiece => ({ kind: 'text', text: t });
// A link opens at the browser's form of its address (a trailing slash after a bare host).
const link = (t: string, href = new URL(t).href): ChatPiece => ({ kind: 'link', text: t, href });

describe('the pieces of a chat line', () => {
  it.each([
    ['plain text', 'привет всем', [text('привет всем')]],
    [
      'markup stays text',
      '<a href="https://evil.test">жми</a>',
      [text('<a href="'), link('https://evil.test'), text('">жми</a>')],
    ],
    ['a link alone', 'https://example.test/a?b=1#c', [link('https://example.test/a?b=1#c')]],
    [
      'a link in a sentence',
      'смотри http://example.test/x, круто',
      [text('смотри '), link('http://example.test/x'), text(', круто')],
    ],
    [
      'sentence punctuation after it',
      'тут: https://example.test/!',
      [text('тут: '), link('https://example.test/'), text('!')],
    ],
    ['in brackets', '(см. https://example.test/a)', [text('(см. '), link('https://example.test/a'), text(')')]],
    [
      'brackets that belong to it',
      'https://ru.wikipedia.org/wiki/Ключ_(музыка)',
      [
        link(
          'https://ru.wikipedia.org/wiki/Ключ_(музыка)',
          'https://ru.wikipedia.org/wiki/%D0%9A%D0%BB%D1%8E%D1%87_(%D0%BC%D1%83%D0%B7%D1%8B%D0%BA%D0%B0)',
        ),
      ],
    ],
    ['an upper-case scheme', 'HTTPS://EXAMPLE.TEST', [link('HTTPS://EXAMPLE.TEST', 'https://example.test/')]],
    [
      'a Cyrillic host, encoded to open',
      'https://пример.рф',
      [link('https://пример.рф', 'https://xn--e1afmkfd.xn--p1ai/')],
    ],
    ['two links', 'https://a.test и https://b.test', [link('https://a.test'), text(' и '), link('https://b.test')]],
    ['javascript: is text', 'javascript:alert(1)', [text('javascript:alert(1)')]],
    ['file: is text', 'file:///etc/passwd', [text('file:///etc/passwd')]],
    ['a scheme without a host is text', 'http:// пусто', [text('http:// пусто')]],
    ['no scheme is text', 'www.example.test', [text('www.example.test')]],
    ['empty', '', []],
  ])('%s', (_name, line, want) => {
    const pieces = chatPieces(line);
    expect(pieces).toEqual(want);
    // Nothing of the line is lost or added.
    expect(pieces.map((p) => p.text).join('')).toBe(line);
  });
});

describe('chat times and the unread badge', () => {
  it.each([
    [Date.UTC(2026, 11, 16, 9, 5), 'UTC', '09:05'],
    [Date.UTC(2026, 11, 16, 21, 30), 'UTC', '21:30'],
    [Date.UTC(2026, 11, 16, 21, 30), 'Europe/Moscow', '00:30'],
  ])('%s in %s reads %s', (ms, zone, want) => {
    expect(chatTime(ms, zone)).toBe(want);
  });

  it.each([
    [0, ''],
    [-1, ''],
    [1, '1'],
    [99, '99'],
    [100, '99+'],
  ])('%s unread shows "%s"', (count, want) => {
    expect(unreadBadge(count)).toBe(want);
  });
});
