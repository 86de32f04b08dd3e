// How streams come to be and how the server's negotiation messages reach them. The
// connection's methods of the same names delegate here.
import type { ConnectionCore } from './core';
import { ConferenceError } from './errors';
import { newLocalId, newRandomId } from './ids';
import { Stream } from './stream';
import { recomputeUserStreams } from './users';

function candidateInit(candidate: RTCIceCandidate): RTCIceCandidateInit {
  return typeof candidate.toJSON === 'function' ? candidate.toJSON() : candidate;
}

function createPeerConnection(sc: ConnectionCore<Stream>): RTCPeerConnection {
  const configuration = sc.getRTCConfiguration() ?? undefined;
  let pc: RTCPeerConnection | null | undefined;
  try {
    pc = new sc.env.RTCPeerConnection(configuration);
  } catch (error) {
    throw new ConferenceError("Couldn't create peer connection", { cause: error });
  }
  if (!pc) throw new ConferenceError("Couldn't create peer connection");
  return pc;
}

export function newUpStream(sc: ConnectionCore<Stream>, localId: string): Stream {
  const id = newRandomId(sc.env.random);
  if (sc.up.has(id)) throw new ConferenceError('Eek!');
  const pc = createPeerConnection(sc);
  let replaced: string | null = null;
  const old = sc.findByLocalId(localId);
  if (old) {
    replaced = old.id;
    old.close(true);
  }
  const stream = new Stream({ sc, id, localId: localId || newLocalId(), up: true, pc });
  stream.replace = replaced;
  sc.up.set(id, stream);

  pc.onnegotiationneeded = () => {
    stream.negotiate().catch((error: unknown) => sc.log('Negotiation failed', error));
  };
  pc.onicecandidate = (e) => {
    if (e.candidate) stream.gotLocalIce(candidateInit(e.candidate));
  };
  pc.oniceconnectionstatechange = () => {
    stream.onstatus?.call(stream, pc.iceConnectionState);
    if (pc.iceConnectionState === 'failed') stream.restartIce();
  };
  pc.ontrack = () => sc.log('Got a remote track on an up stream', id);
  return stream;
}

export interface OfferFields {
  id: string;
  label: string | null;
  source: string | null;
  username: string | null;
  sdp: string;
  replace: string | null;
}

function newDownStream(sc: ConnectionCore<Stream>, offer: OfferFields, localId: string | null): Stream | null {
  let pc: RTCPeerConnection;
  try {
    pc = createPeerConnection(sc);
  } catch (error) {
    sc.log(error);
    sc.send({ type: 'abort', id: offer.id });
    return null;
  }
  const stream = new Stream({ sc, id: offer.id, localId: localId ?? newLocalId(), up: false, pc });
  stream.label = offer.label;
  // Applied with the offer, after the remote description (gotOffer).
  stream.remoteIceCandidates.push(...(sc.earlyIce.get(offer.id) ?? []));
  sc.earlyIce.delete(offer.id);
  sc.down.set(offer.id, stream);
  // The publisher is the source of the offer that made the stream.
  const publisher = offer.source ?? '';

  pc.onicecandidate = (e) => {
    if (e.candidate) stream.gotLocalIce(candidateInit(e.candidate));
  };
  pc.oniceconnectionstatechange = () => {
    stream.onstatus?.call(stream, pc.iceConnectionState);
    if (pc.iceConnectionState === 'failed') {
      try {
        sc.send({ type: 'renegotiate', id: stream.id });
      } catch (error) {
        sc.log('Could not ask for an ICE restart', error);
      }
    }
  };
  pc.ontrack = (e) => {
    const media = e.streams[0];
    if (!media) {
      sc.log('Got track with no stream');
      return;
    }
    stream.stream = media;
    const changed = recomputeUserStreams(sc, publisher);
    stream.ondowntrack?.call(stream, e.track, e.transceiver, media);
    if (changed) sc.onuser?.call(sc, publisher, 'change');
  };
  return stream;
}

export async function gotOffer(sc: ConnectionCore<Stream>, offer: OfferFields): Promise<void> {
  if (sc.up.has(offer.id)) {
    sc.log('Duplicate connection id', offer.id);
    sc.send({ type: 'abort', id: offer.id });
    return;
  }
  let inheritedLocalId: string | null = null;
  if (offer.replace) {
    const old = sc.down.get(offer.replace);
    if (old) {
      inheritedLocalId = old.localId;
      old.close(true);
    } else {
      sc.log('Replacing unknown stream', offer.replace);
    }
  }
  let stream = sc.down.get(offer.id) ?? null;
  if (stream && inheritedLocalId !== null) sc.log('Replacing duplicate stream', offer.id);
  if (!stream) {
    stream = newDownStream(sc, offer, inheritedLocalId);
    if (!stream) return;
  }
  stream.source = offer.source;
  stream.username = offer.username;
  // The application sets the stream's callbacks here, before any track can arrive.
  sc.ondownstream?.call(sc, stream);

  const pc = stream.pc;
  try {
    await pc.setRemoteDescription({ type: 'offer', sdp: offer.sdp });
    await stream.flushRemoteIceCandidates();
    const answer = await pc.createAnswer();
    if (!answer) throw new ConferenceError("Didn't create answer");
    await pc.setLocalDescription(answer);
    sc.send({ type: 'answer', id: offer.id, sdp: pc.localDescription?.sdp ?? answer.sdp });
  } catch (error) {
    stream.onerror?.call(stream, error);
    try {
      stream.abort();
    } catch (abortError) {
      sc.log('Could not abort the stream', abortError);
    }
    return;
  }
  stream.localDescriptionSent = true;
  stream.flushLocalIceCandidates();
  stream.onnegotiationcompleted?.call(stream);
}

function upStream(sc: ConnectionCore<Stream>, id: string): Stream {
  const stream = sc.up.get(id);
  if (!stream) throw new ConferenceError('unknown up stream');
  return stream;
}

export async function gotAnswer(sc: ConnectionCore<Stream>, id: string, sdp: string): Promise<void> {
  const stream = upStream(sc, id);
  try {
    await stream.pc.setRemoteDescription({ type: 'answer', sdp });
  } catch (error) {
    stream.onerror?.call(stream, error);
    stream.close();
    return;
  }
  await stream.flushRemoteIceCandidates();
  stream.onnegotiationcompleted?.call(stream);
}

export function gotRenegotiate(sc: ConnectionCore<Stream>, id: string): void {
  upStream(sc, id).restartIce();
}

export function gotClose(sc: ConnectionCore<Stream>, id: string): void {
  // Stream ids are never reused: a closed stream's candidates are of no use any more.
  sc.earlyIce.delete(id);
  const stream = sc.down.get(id);
  if (!stream) {
    sc.log('unknown down stream', id);
    return;
  }
  stream.close();
}

/** A plain close: the server hears "close" back once the stream's offer had gone out. */
export function gotAbort(sc: ConnectionCore<Stream>, id: string): void {
  upStream(sc, id).close();
}

/** How many unknown streams' candidates are kept, and how many candidates of each. */
export const EARLY_ICE_STREAMS = 16;
export const EARLY_ICE_PER_STREAM = 32;

// Decision: candidates for a stream this client does not know are kept, not refused. The
// server gathers a new down stream's candidates as soon as it has made its offer, and
// may send some before the offer itself. Lost, they are missed only where media must go
// through the TURN relay: without the server's addresses the relay lets none of its
// packets through, while a direct path is found again from the server's checks. The
// server also trickles candidates for streams this client already dropped, which never
// get an offer: the oldest ids are forgotten, so these stay few.
export function gotRemoteIce(sc: ConnectionCore<Stream>, id: string, candidate: RTCIceCandidateInit): void {
  const stream = sc.up.get(id) ?? sc.down.get(id);
  if (!stream) {
    keepEarlyCandidate(sc, id, candidate);
    return;
  }
  if (stream.pc.remoteDescription) void stream.addRemoteCandidate(candidate);
  else stream.remoteIceCandidates.push(candidate);
}

function keepEarlyCandidate(sc: ConnectionCore<Stream>, id: string, candidate: RTCIceCandidateInit): void {
  const kept = sc.earlyIce.get(id);
  if (kept) {
    if (kept.length < EARLY_ICE_PER_STREAM) kept.push(candidate);
    return;
  }
  if (sc.earlyIce.size >= EARLY_ICE_STREAMS) {
    const oldest = sc.earlyIce.keys().next().value;
    if (oldest !== undefined) sc.earlyIce.delete(oldest);
  }
  sc.earlyIce.set(id, [candidate]);
}
