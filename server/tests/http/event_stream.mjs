// Reads a server-sent event stream the way the program does: fetch with the Authorization
// header and a streaming reader. Shared by the service's tests and the stack's (through nginx).

// Opens `url`; resolves once the headers are in with { status, headers, next, nextEvent,
// ended, close }. next() resolves with the next item, an event { event, data } (data parsed
// as JSON) or a comment { comment }; it rejects when nothing comes within `ms` or the stream
// ends first.
export async function openEventStream(url, token) {
  const controller = new AbortController();
  const response = await fetch(url, {
    headers: token ? { Authorization: `Bearer ${token}` } : {},
    signal: controller.signal,
  });
  const items = [];
  const waiters = [];
  let finished = false;
  let endedAt;
  const wake = () => {
    while (waiters.length > 0 && (items.length > 0 || finished)) {
      const waiter = waiters.shift();
      if (items.length > 0) waiter.resolve(items.shift());
      else waiter.reject(new Error('the stream ended'));
    }
  };
  const ended = (async () => {
    if (!response.body) return;
    const decoder = new TextDecoder();
    let text = '';
    try {
      for await (const chunk of response.body) {
        text += decoder.decode(chunk, { stream: true });
        let end;
        while ((end = text.indexOf('\n\n')) >= 0) {
          items.push(parseBlock(text.slice(0, end)));
          text = text.slice(end + 2);
        }
        wake();
      }
    } catch {
      // aborted by close() or cut by the server: either way the stream is over
    }
    finished = true;
    endedAt = Date.now();
    wake();
  })();

  const next = (ms = 5000) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        const at = waiters.indexOf(waiter);
        if (at >= 0) waiters.splice(at, 1);
        reject(new Error(`nothing on the stream within ${ms} ms`));
      }, ms);
      const waiter = {
        resolve: (item) => {
          clearTimeout(timer);
          resolve(item);
        },
        reject: (error) => {
          clearTimeout(timer);
          reject(error);
        },
      };
      waiters.push(waiter);
      wake();
    });
  // The next event, passing over keep-alive comments.
  const nextEvent = async (ms = 5000) => {
    const until = Date.now() + ms;
    for (;;) {
      const item = await next(Math.max(1, until - Date.now()));
      if (item.event) return item;
    }
  };
  return {
    status: response.status,
    headers: response.headers,
    next,
    nextEvent,
    ended,
    endedAt: () => endedAt,
    pending: () => items.length,
    close: () => controller.abort(),
  };
}

function parseBlock(block) {
  const item = {};
  const data = [];
  for (const line of block.split('\n')) {
    if (line.startsWith(':')) item.comment = line.slice(1).trim();
    else if (line.startsWith('event:')) item.event = line.slice(6).trim();
    else if (line.startsWith('data:')) data.push(line.slice(5).trimStart());
  }
  if (data.length > 0) item.data = JSON.parse(data.join('\n'));
  return item;
}
