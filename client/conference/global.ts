// Entry of the plain script /galene/protocol.js: the page loads it with a plain script
// tag and finds the conference client as window.ServerConnection.
import { ServerConnection } from './connection';
import { Stream } from './stream';
import { newLocalId, newRandomId } from './ids';

declare global {
  interface Window {
    ServerConnection: typeof ServerConnection;
  }
}

Object.assign(globalThis, { ServerConnection, Stream, newRandomId, newLocalId });

export { ServerConnection, Stream, newRandomId, newLocalId };
