// What the chat panel draws of a line: the text cut into plain pieces and links, the time and
// the sender's name. Everything stays text: the panel renders the pieces as text nodes and
// anchors, never as markup, so "<b>" in a line shows as "<b>".

export type ChatPiece = { kind: 'text'; text: string } | { kind: 'link'; text: string; href: string };

// A link starts with http:// or https:// (any case) and runs to the next blank or angle
// bracket or quote. Punctuation that ends a sentence is not part of it.
const LINK = /https?:\/\/[^\s<>"]+/giu;
const TRAILING = /[.,;:!?»'"]+$/u;

/** The address a found link opens: the browser's encoded form, or null if it is no http(s) URL. */
function linkHref(raw: string): string | null {
  try {
    const url = new URL(raw);
    if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.hostname === '') return null;
    return url.href;
  } catch {
    return null;
  }
}

// A ")" that closes nothing in the link belongs to the sentence around it ("(см. https://x.ru)").
function trimLink(raw: string): string {
  let link = raw.replace(TRAILING, '');
  while (link.endsWith(')') && (link.match(/\(/gu)?.length ?? 0) < (link.match(/\)/gu)?.length ?? 0)) {
    link = link.slice(0, -1).replace(TRAILING, '');
  }
  return link;
}

export function chatPieces(text: string): ChatPiece[] {
  const pieces: ChatPiece[] = [];
  let plain = '';
  let at = 0;
  for (const match of text.matchAll(LINK)) {
    const link = trimLink(match[0]);
    const href = linkHref(link);
    plain += text.slice(at, match.index);
    at = match.index;
    if (href === null) continue;
    if (plain) pieces.push({ kind: 'text', text: plain });
    plain = '';
    pieces.push({ kind: 'link', text: link, href });
    at = match.index + link.length;
  }
  plain += text.slice(at);
  if (plain) pieces.push({ kind: 'text', text: plain });
  return pieces;
}

/** "21:05": hours and minutes of the day, as Russian clocks show them. */
export function chatTime(ms: number, timeZone?: string): string {
  return new Intl.DateTimeFormat('ru-RU', { hour: '2-digit', minute: '2-digit', timeZone }).format(ms);
}

/** The unread count on the chat button: nothing for none, "99+" past 99. */
export function unreadBadge(count: number): string {
  if (count <= 0) return '';
  return count > 99 ? '99+' : String(count);
}
