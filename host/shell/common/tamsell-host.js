// window.tamsellHost: the page's way to the desktop host, the same on every shell. Loaded from
// the app origin after the shell's own transport script and before the client's module script,
// so the client finds the global at start. The transport (window.__tamsellHostTransport, taken
// away again here) only carries envelopes, the same on every shell (common/bridge_protocol.h):
//   ready             a promise, settled once messages can be sent (rejected: no host)
//   post(text)        sends one call, the JSON text of {id, kind: "command" | "update", name, args}
//   onMessage(fn)     fn receives each envelope from the host as an object: {id, ok, value}
//                     answers call id, {events: [[event, payload], ...]} is one batch in order
(() => {
  'use strict';

  const transport = window.__tamsellHostTransport;
  delete window.__tamsellHostTransport;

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

  const ready = transport
    ? Promise.resolve(transport.ready)
    : Promise.reject('the desktop host bridge is not available');
  // Nobody may be waiting yet; the failure reaches each caller through its own promise.
  ready.catch(() => {});

  const waiting = new Map(); // call id -> settle(answer)
  let nextId = 1;
  if (transport) {
    transport.onMessage((message) => {
      if (!message || typeof message !== 'object') return;
      if (Array.isArray(message.events)) {
        for (const [event, payload] of message.events) deliver(event, payload);
        return;
      }
      const settle = waiting.get(message.id);
      if (!settle) return; // not a call of this page, or answered already
      waiting.delete(message.id);
      settle(message.ok === true, message.value);
    });
  }

  // One call of `kind` once calls can be made; resolves with the value, rejects with the
  // failure text as a bare string. `what` names it in errors.
  function send(kind, what, name, args) {
    return ready.then(() => {
      const id = nextId++;
      let envelope;
      try {
        envelope = JSON.stringify({ id, kind, name: String(name), args: args === undefined ? {} : args });
      } catch (error) {
        return Promise.reject(`arguments of ${what} cannot be sent: ${error && error.message}`);
      }
      return new Promise((resolve, reject) => {
        waiting.set(id, (ok, value) => (ok ? resolve(value) : reject(value)));
        transport.post(envelope);
      });
    });
  }

  function invoke(name, args) {
    return send('command', name, name, args);
  }

  // The host's update service: "check" {timeout_ms}, "download" / "install" / "release" {handle}.
  function update(name, args) {
    return send('update', `update ${name}`, name, args);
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
    return ready.then(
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
