// Server-sent events read from a fetch body: the text arrives in chunks cut anywhere (inside
// a line, a field or a multi-byte letter), and an event is complete only at its blank line.

export interface StreamEvent {
  /** "message" when the event named none. */
  event: string;
  /** The data lines joined with "\n". */
  data: string;
}

/** Turns chunks of the stream's text into whole events, in order. */
export class EventStreamParser {
  private pending = '';
  private name = '';
  private data: string[] = [];

  /** The events that the text so far completes; the rest waits for more text. */
  push(text: string): StreamEvent[] {
    const events: StreamEvent[] = [];
    this.pending += text;
    let end = this.lineEnd();
    while (end !== null) {
      const line = this.pending.slice(0, end.at);
      this.pending = this.pending.slice(end.at + end.length);
      const event = this.takeLine(line);
      if (event) events.push(event);
      end = this.lineEnd();
    }
    return events;
  }

  // Lines end with "\r\n", "\n" or "\r"; a "\r" at the very end may be the first half of a
  // "\r\n" still to come, so it waits.
  private lineEnd(): { at: number; length: number } | null {
    const at = this.pending.search(/[\r\n]/);
    if (at < 0) return null;
    if (this.pending[at] === '\n') return { at, length: 1 };
    if (at + 1 === this.pending.length) return null;
    return { at, length: this.pending[at + 1] === '\n' ? 2 : 1 };
  }

  private takeLine(line: string): StreamEvent | null {
    if (line === '') {
      const event = this.data.length > 0 ? { event: this.name || 'message', data: this.data.join('\n') } : null;
      this.name = '';
      this.data = [];
      return event;
    }
    // A comment (the keep-alive) only proves the line is alive.
    if (line.startsWith(':')) return null;
    const colon = line.indexOf(':');
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? '' : line.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    if (field === 'event') this.name = value;
    else if (field === 'data') this.data.push(value);
    return null;
  }
}

/**
 * Reads a body to its end, handing over every complete event and telling each chunk (so a
 * caller can watch for silence). Resolves when the server ends the stream; fails when the
 * reading fails (a drop, an abort).
 */
export async function readEventStream(
  body: ReadableStream<Uint8Array>,
  onEvent: (event: StreamEvent) => void,
  onChunk: () => void = () => undefined,
): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  const parser = new EventStreamParser();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      onChunk();
      for (const event of parser.push(decoder.decode(value, { stream: true }))) onEvent(event);
    }
  } finally {
    reader.releaseLock();
  }
}
