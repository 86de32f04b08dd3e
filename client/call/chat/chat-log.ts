// The chat of the current call: the lines said while this client is in it, kept in the
// view's state and dropped when the call ends (nothing is stored). Lines from before the
// join are never shown (the session leaves out the server's replayed history).
import { CallError } from '../outcome';
import type { ConferenceChatMessage } from '../session/conference-ports';

export interface ChatLine {
  /** Counts up within the call; the view keys its rows by it. */
  id: number;
  senderId: string;
  /** The sender's name as the server gave it; null when it gave none. */
  name: string | null;
  /** Said by this client (the server relays every line back to its sender). */
  own: boolean;
  /** When the server received it (ms since 1970), or when it arrived if it carried no time. */
  time: number;
  /** Never markup: the view shows it as text. */
  text: string;
  /** A first-person line ("me"). */
  action: boolean;
  /** Sent to this member alone, not to the whole group. */
  toMeOnly: boolean;
}

export interface ChatState {
  chatLines: ChatLine[];
  /** Lines of others that arrived while the chat panel was closed. */
  chatUnread: number;
  chatOpen: boolean;
}

/** The oldest lines go beyond this: a long evening's chat must not grow without end. */
export const MAX_CHAT_LINES = 500;
/** Longer texts are refused before sending (the server takes at most 16 KiB). */
export const MAX_CHAT_TEXT = 2000;

/** Adds a relayed line; a line of another while the panel is closed counts as unread. */
export function addChatLine(state: ChatState, message: ConferenceChatMessage, ownId: string, now: number): void {
  const last = state.chatLines.at(-1);
  const own = message.source !== '' && message.source === ownId;
  state.chatLines.push({
    id: (last?.id ?? 0) + 1,
    senderId: message.source,
    name: message.username,
    own,
    time: message.time ?? now,
    text: message.text,
    action: message.kind === 'me',
    toMeOnly: message.dest !== '',
  });
  if (state.chatLines.length > MAX_CHAT_LINES) state.chatLines.splice(0, state.chatLines.length - MAX_CHAT_LINES);
  if (!own && !state.chatOpen) state.chatUnread++;
}

export function setChatOpen(state: ChatState, open: boolean): void {
  state.chatOpen = open;
  if (open) state.chatUnread = 0;
}

/** Forgets the call's chat: at the start of a join and when the call ends. */
export function clearChat(state: ChatState): void {
  state.chatLines = [];
  state.chatUnread = 0;
  state.chatOpen = false;
}

/**
 * What is sent for what the user typed: the text without blanks around it, or null when
 * nothing is left. A text over MAX_CHAT_TEXT characters fails with "chat-too-long".
 */
export function chatText(typed: string): string | null {
  const text = typed.trim();
  if (text === '') return null;
  if ([...text].length > MAX_CHAT_TEXT) {
    throw new CallError('chat-too-long', `a chat line of ${[...text].length} characters`);
  }
  return text;
}

/**
 * Says what the user typed in the call. Returns false when there was nothing to say (the
 * input is kept as it is); fails with "no-connection" outside a joined call.
 */
export function sayInChat(session: { sendChat(text: string): void } | null, typed: string): boolean {
  const text = chatText(typed);
  if (text === null) return false;
  if (!session) throw new CallError('no-connection', 'chat without a call');
  session.sendChat(text);
  return true;
}
