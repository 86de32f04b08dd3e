// The WebView2 transport of window.tamsellHost (see common/tamsell-host.js): calls and answers
// travel as web messages, each call under its own id; event batches arrive as
// {"events": [...]} messages. The host answers only the app's own page.
(() => {
  'use strict';

  const view = window.chrome && window.chrome.webview;
  const waiting = new Map(); // call id -> resolve
  let nextId = 1;
  let onBatch = () => {};

  if (view) {
    view.addEventListener('message', ({ data }) => {
      if (!data || typeof data !== 'object') return;
      if (Array.isArray(data.events)) {
        onBatch(data.events);
        return;
      }
      const resolve = waiting.get(data.id);
      if (!resolve) return;
      waiting.delete(data.id);
      resolve({ ok: data.ok === true, value: data.value });
    });
  }

  Object.defineProperty(window, '__tamsellHostTransport', {
    configurable: true,
    value: {
      ready: view ? Promise.resolve() : Promise.reject('the desktop host bridge is not available'),
      call(name, argsJson) {
        return new Promise((resolve) => {
          const id = nextId++;
          waiting.set(id, resolve);
          view.postMessage(JSON.stringify({ id, command: name, args: JSON.parse(argsJson) }));
        });
      },
      onEvents(handler) {
        onBatch = handler;
      },
    },
  });
})();
