// The Qt WebEngine transport of window.tamsellHost (see common/tamsell-host.js). Loaded from
// the app origin right after Qt's qwebchannel.js. Calls go to the C++ bridge object over
// QWebChannel; the channel answers each through its callback once the host has answered, which
// may be later (the bridge returns a future). Event batches arrive through the hostEvents signal.
/* global qt, QWebChannel -- defined by Qt's qwebchannel.js before this script */
(() => {
  'use strict';

  let bridge = null;
  let onBatch = () => {};

  const ready = new Promise((resolve, reject) => {
    const channelTransport = typeof qt !== 'undefined' ? qt.webChannelTransport : undefined;
    if (!channelTransport || typeof QWebChannel === 'undefined') {
      reject('the desktop host bridge is not available');
      return;
    }
    new QWebChannel(channelTransport, (channel) => {
      bridge = channel.objects.tamsellBridge;
      // Each batch is the JSON text of an array of [event, payload] pairs, in order.
      bridge.hostEvents.connect((batch) => onBatch(JSON.parse(batch)));
      resolve();
    });
  });
  // Nobody may be waiting yet; the failure reaches each caller through common's promise.
  ready.catch(() => {});

  // The bridge answers with the JSON text of {ok, value}.
  const answered = (resolve) => (answer) => resolve(JSON.parse(answer));

  Object.defineProperty(window, '__tamsellHostTransport', {
    configurable: true,
    value: {
      ready,
      call(name, argsJson) {
        return new Promise((resolve) => bridge.invoke(name, argsJson, answered(resolve)));
      },
      update(name, argsJson) {
        return new Promise((resolve) => bridge.invokeUpdate(name, argsJson, answered(resolve)));
      },
      onEvents(handler) {
        onBatch = handler;
      },
    },
  });
})();
