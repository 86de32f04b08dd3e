// window.tamsellHost: the page's way to the desktop host, the same on every shell. Loaded from
// the app origin after the shell's own transport script and before the client's module script,
// so the client finds the global at start. The transport (window.__tamsellHostTransport, taken
// away again here) carries calls and event batches:
//   ready             a promise, settled once calls can be made (rejected: no host)
//   call(name, args)  a promise of the answer {ok, value}; args is the JSON text of the object
//   update(name, args) the same for the host's update service; a transport without one leaves
//                     it out, and so does tamsellHost
//   onEvents(fn)      fn receives each batch: an array of [event, payload] pairs, in order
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
  if (transport) {
    transport.onEvents((batch) => {
      for (const [event, payload] of batch) deliver(event, payload);
    });
  }

  // One call through `carry` (the transport's call or update) once calls can be made; resolves
  // with the value, rejects with the failure text as a bare string. `what` names it in errors.
  function send(carry, what, name, args) {
    return ready.then(() => {
      let argsJson;
      try {
        argsJson = JSON.stringify(args === undefined ? {} : args);
      } catch (error) {
        return Promise.reject(`arguments of ${what} cannot be sent: ${error && error.message}`);
      }
      return carry
        .call(transport, String(name), argsJson === undefined ? '{}' : argsJson)
        .then(({ ok, value }) => (ok ? value : Promise.reject(value)));
    });
  }

  function invoke(name, args) {
    return send(transport && transport.call, name, name, args);
  }

  // The host's update service: "check" {timeout_ms}, "download" / "install" / "release" {handle}.
  function update(name, args) {
    return send(transport.update, `update ${name}`, name, args);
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
    value: Object.freeze(
      transport && typeof transport.update === 'function' ? { invoke, listen, update } : { invoke, listen },
    ),
    enumerable: true,
  });
})();
