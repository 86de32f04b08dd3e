// The Qt WebEngine transport of window.tamsellHost (see common/tamsell-host.js). Loaded from
// the app origin right after Qt's qwebchannel.js. Envelopes go to the C++ bridge object over
// QWebChannel as text; answers and event batches come back as text through its message signal.
/* global qt, QWebChannel -- defined by Qt's qwebchannel.js before this script */
(() => {
  'use strict';

  let bridge = null;
  let onMessage = () => {};

  const ready = new Promise((resolve, reject) => {
    const channelTransport = typeof qt !== 'undefined' ? qt.webChannelTransport : undefined;
    if (!channelTransport || typeof QWebChannel === 'undefined') {
      reject('the desktop host bridge is not available');
      return;
    }
    new QWebChannel(channelTransport, (channel) => {
      bridge = channel.objects.tamsellBridge;
      bridge.message.connect((text) => {
        let message;
        try {
          message = JSON.parse(text);
        } catch {
          return; // the host sends JSON only; anything else is no envelope
        }
        onMessage(message);
      });
      resolve();
    });
  });
  // Nobody may be waiting yet; the failure reaches each caller through common's promise.
  ready.catch(() => {});

  Object.defineProperty(window, '__tamsellHostTransport', {
    configurable: true,
    value: {
      ready,
      post(text) {
        bridge.post(text);
      },
      onMessage(handler) {
        onMessage = handler;
      },
    },
  });
})();
