// Chat messages of the group: what the server relays, in one typed shape, and the message
// this client sends. The server stamps every message with its sender and time; the text is
// only ever data (the screens put it into text nodes).
import type { ServerMessage } from './membership';

/** "" a plain line, "me" a first-person action, "caption" a subtitle (these need a permission). */
export type ChatKind = '' | 'me' | 'caption';

export interface ChatMessage {
  /** The sender's id in the group; "" for the server's own messages. */
  source: string;
  /** The sender's name as the server knows it; null when it gave none. */
  username: string | null;
  /** The one member it was sent to; "" when it went to the whole group. */
  dest: string;
  kind: ChatKind;
  /** The sender is an operator (set by the server). */
  privileged: boolean;
  /** When the server received it, in ms since 1970; null when the message carried no time. */
  time: number | null;
  text: string;
  /** Replayed from before this client joined ("chathistory"), not said now. */
  history: boolean;
}

const KINDS: readonly ChatKind[] = ['', 'me', 'caption'];

/**
 * Turns the message's time into ms since 1970: an integer in protocol version 1, an ISO 8601
 * text since. An empty or unreadable value gives null.
 */
export function parseTime(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || value === '') return null;
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? null : ms;
}

/**
 * The typed form of a "chat" or "chathistory" message, or null for one that is no chat line
 * this client can show: a value that is not a text, or a kind it does not know.
 */
export function parseChat(m: ServerMessage): ChatMessage | null {
  const kind = m.kind === undefined || m.kind === null ? '' : m.kind;
  if (typeof kind !== 'string' || !(KINDS as readonly string[]).includes(kind)) return null;
  if (typeof m.value !== 'string') return null;
  return {
    source: typeof m.source === 'string' ? m.source : '',
    username: typeof m.username === 'string' ? m.username : null,
    dest: typeof m.dest === 'string' ? m.dest : '',
    kind: kind as ChatKind,
    privileged: m.privileged === true,
    time: parseTime(m.time),
    text: m.value,
    history: m.type === 'chathistory',
  };
}

/** The "chat" message for `text` from this client, to `dest` or (null) the whole group. */
export function chatMessage(
  source: string,
  username: string | null,
  text: string,
  dest: string | null,
  kind: ChatKind,
): Record<string, unknown> {
  const message: Record<string, unknown> = { type: 'chat', source, dest: dest ?? '', kind };
  if (username !== null) message.username = username;
  message.value = text;
  return message;
}
