import { describe, expect, it } from 'vitest';
import { EventStreamParser, readEventStream, type StreamEvent } from './eventStream';

const TEXT =
  ': keep-alive\n\nevent: snapshot\ndata: {"rooms":[]}\n\n' +
  'event: room\r\ndata: {"roomId":"к","people":[]}\r\n\r\n' +
  'data:first\rdata: second\r\r' +
  'event: ignored-without-data\n\n';

const EXPECTED: StreamEvent[] = [
  { event: 'snapshot', data: '{"rooms":[]}' },
  { event: 'room', data: '{"roomId":"к","people":[]}' },
  { event: 'message', data: 'first\nsecond' },
];

describe('event stream framing', () => {
  it('gives the same events wherever the text is cut in two', () => {
    for (let cut = 0; cut <= TEXT.length; cut += 1) {
      const parser = new EventStreamParser();
      const events = [...parser.push(TEXT.slice(0, cut)), ...parser.push(TEXT.slice(cut))];
      expect(events, `cut at ${cut}`).toEqual(EXPECTED);
    }
  });

  it('waits for the blank line: an event without its end is not handed over', () => {
    const parser = new EventStreamParser();
    expect(parser.push('event: room\ndata: {}\n')).toEqual([]);
    expect(parser.push('\n')).toEqual([{ event: 'room', data: '{}' }]);
  });

  it('reads a body whose bytes are cut inside a letter', async () => {
    const bytes = new TextEncoder().encode(TEXT);
    // The "к" is two bytes in UTF-8: cut between them.
    const split = bytes.indexOf(0xd0);
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(bytes.slice(0, split + 1));
        controller.enqueue(bytes.slice(split + 1));
        controller.close();
      },
    });
    const events: StreamEvent[] = [];
    let chunks = 0;
    await readEventStream(
      body,
      (event) => events.push(event),
      () => (chunks += 1),
    );
    expect(events).toEqual(EXPECTED);
    expect(chunks).toBe(2);
  });
});
