// The WebView2 transport of window.tamsellHost (see common/tamsell-host.js): envelopes travel
// as web messages; the host posts its answers and event batches as JSON, which arrive parsed.
(() => {
  'use strict';

  const view = window.chrome && window.chrome.webview;
  let onMessage = () => {};

  if (view) view.addEventListener('message', ({ data }) => onMessage(data));

  Object.defineProperty(window, '__tamsellHostTransport', {
    configurable: true,
    value: {
      ready: view ? Promise.resolve() : Promise.reject('the desktop host bridge is not available'),
      post(text) {
        view.postMessage(text);
      },
      onMessage(handler) {
        onMessage = handler;
      },
    },
  });
})();
