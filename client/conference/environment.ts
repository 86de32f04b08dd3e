// What the conference client needs from the platform, passed in so that tests can
// drive every path with scripted sockets, peer connections, clocks and random bytes.
// Every member left out falls back to the browser's own facility, looked up when it is
// first needed (so a module import in Node does not fail for want of a WebSocket).

export interface Clock {
  now(): number;
  setInterval(handler: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export type RandomSource = (bytes: Uint8Array) => void;
export type LogSink = (...parts: unknown[]) => void;

export interface ConferenceEnvironment {
  WebSocket: new (url: string) => WebSocket;
  RTCPeerConnection: new (configuration?: RTCConfiguration) => RTCPeerConnection;
  fetch: typeof fetch;
  clock: Clock;
  random: RandomSource;
  log: LogSink;
}

export const browserClock: Clock = {
  now: () => Date.now(),
  setInterval: (handler, ms) => globalThis.setInterval(handler, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as Parameters<typeof globalThis.clearInterval>[0]),
};

// Connection and stream ids must not be guessable by other users of a group.
export const secureRandom: RandomSource = (bytes) => {
  globalThis.crypto.getRandomValues(bytes);
};

export const consoleLog: LogSink = (...parts) => console.warn(...parts);

export function resolveEnvironment(given: Partial<ConferenceEnvironment> = {}): ConferenceEnvironment {
  return {
    get WebSocket() {
      return given.WebSocket ?? globalThis.WebSocket;
    },
    get RTCPeerConnection() {
      return given.RTCPeerConnection ?? globalThis.RTCPeerConnection;
    },
    fetch: given.fetch ?? ((input, init) => globalThis.fetch(input, init)),
    clock: given.clock ?? browserClock,
    random: given.random ?? secureRandom,
    log: given.log ?? consoleLog,
  };
}
