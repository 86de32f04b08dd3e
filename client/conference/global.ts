// Entry of the plain script /galene/protocol.js. The conference client is added here
// and published as window.ServerConnection.
export {};
