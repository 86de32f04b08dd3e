// window.tamsellHost: the page's way to the desktop host. Loaded from the app origin right
// after Qt's qwebchannel.js and before the client's module script, so the client finds the
// global at start. Host commands go to the C++ bridge object over QWebChannel; host events
// arrive as batches (one per turn of the host's event loop) and are handed out in order.
/* global qt, QWebChannel -- defined by Qt's qwebchannel.js before this script */
(() => {
  'use strict';

  // event name -> Set of registrations; a registration is its own object so the same handler
  // listening twice is two listeners, each with its own unlisten.
  const listeners = new Map();

  function deliver(event, payload) {
    const registered = listeners.get(event);
    if (!registered) return;
    for (const registration of Array.from(registered)) {
      try {
        registration.handler({ event, payload });
      } catch (error) {
        // One failing listener must not keep the event from the others.
        console.error('tamsellHost: listener of', event, 'failed:', error);
      }
    }
  }

  // Update operations answer later, through updateAnswered, by call id.
  const pendingUpdates = new Map();
  let nextUpdateCall = 1;

  const channelReady = new Promise((resolve, reject) => {
    const transport = typeof qt !== 'undefined' ? qt.webChannelTransport : undefined;
    if (!transport || typeof QWebChannel === 'undefined') {
      reject('the desktop host bridge is not available');
      return;
    }
    new QWebChannel(transport, (channel) => {
      const bridge = channel.objects.tamsellBridge;
      // Each batch is a JSON array of [event, payload] pairs in the order the host sent them.
      bridge.hostEvents.connect((batch) => {
        for (const [event, payload] of JSON.parse(batch)) deliver(event, payload);
      });
      bridge.updateAnswered.connect((callId, answer) => {
        const pending = pendingUpdates.get(callId);
        if (!pending) return;
        pendingUpdates.delete(callId);
        pending(answer);
      });
      resolve(bridge);
    });
  });
  // Nobody may be waiting yet; the failure reaches each caller through its own promise.
  channelReady.catch(() => {});

  // Sends one call over the channel once it is ready: `send(bridge, argsJson, answer)` hands
  // the arguments to the C++ side, which calls `answer` with its {"ok", "value"} JSON text.
  function call(what, args, send) {
    return channelReady.then(
      (bridge) =>
        new Promise((resolve, reject) => {
          let argsJson;
          try {
            argsJson = JSON.stringify(args === undefined ? {} : args);
          } catch (error) {
            reject(`arguments of ${what} cannot be sent: ${error && error.message}`);
            return;
          }
          send(bridge, argsJson === undefined ? '{}' : argsJson, (answer) => {
            const { ok, value } = JSON.parse(answer);
            if (ok) resolve(value);
            else reject(value);
          });
        }),
    );
  }

  function invoke(name, args) {
    return call(name, args, (bridge, argsJson, answer) => bridge.invoke(String(name), argsJson, answer));
  }

  // The host's update service: "check" {timeout_ms}, "download" / "install" / "release"
  // {handle}. Resolves with the result; rejects with the failure text as a bare string.
  function update(name, args) {
    return call(`update ${name}`, args, (bridge, argsJson, answer) => {
      const callId = nextUpdateCall++;
      pendingUpdates.set(callId, answer);
      bridge.invokeUpdate(callId, String(name), argsJson);
    });
  }

  function listen(name, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
    const event = String(name);
    const registration = { handler };
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(registration);
    const unlisten = () => {
      const registered = listeners.get(event);
      if (registered) registered.delete(registration);
    };
    return channelReady.then(
      () => unlisten,
      (failure) => {
        unlisten();
        throw failure;
      },
    );
  }

  Object.defineProperty(window, 'tamsellHost', {
    value: Object.freeze({ invoke, listen, update }),
    enumerable: true,
  });
})();
