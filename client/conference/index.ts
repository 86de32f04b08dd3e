// The conference signalling client, as modules for the call engine.
export { ServerConnection, PROTOCOL_VERSION } from './connection';
export type { UserKind, JoinedKind } from './connection';
export { Stream } from './stream';
export type { OfferFields } from './negotiation';
export type { UserRecord, StreamSummary } from './users';
export type { Credentials, AuthServerCredentials } from './credentials';
export type { ConferenceEnvironment, Clock, RandomSource, LogSink } from './environment';
export { ConferenceError } from './errors';
export { newRandomId, newLocalId, toHex } from './ids';
export { parseChat, parseTime } from './chat';
export type { ChatMessage, ChatKind } from './chat';
