// A bare conference peer for the stack's own media checks, written from the protocol
// document: it fetches call credentials from the service, buys a token from the
// authorisation server (both cross-origin, so CORS and the CA trust are exercised for real),
// joins over the WebSocket and either publishes the fake camera or receives everything.
'use strict';

const peer = {
  ups: [],
  downs: new Map(),
  log: [],
};

function newConnection(iceServers) {
  return new RTCPeerConnection({ iceServers, iceTransportPolicy: 'all' });
}

async function postJson(url, body, token) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  return fetch(url, { method: 'POST', headers, body: JSON.stringify(body) });
}

peer.start = async function start({ origin, accessToken, roomId, publish, useTurn }) {
  const res = await postJson(`${origin}/v1/calls/credentials`, { roomId }, accessToken);
  if (!res.ok) throw new Error(`credentials: ${res.status}`);
  const creds = await res.json();
  const auth = await postJson(creds.authServer, {
    location: creds.groupLocation,
    username: creds.username,
    password: creds.joinCode,
  });
  if (auth.status !== 200) throw new Error(`authorisation server: ${auth.status}`);
  const token = await auth.text();
  const iceServers = useTurn ? creds.iceServers : [];

  const id = crypto.randomUUID();
  const socket = new WebSocket(creds.websocketUrl);
  const send = (m) => socket.send(JSON.stringify(m));
  let joinedResolve;
  let joinedReject;
  const joined = new Promise((resolve, reject) => {
    joinedResolve = resolve;
    joinedReject = reject;
  });
  socket.onerror = () => joinedReject(new Error('socket error'));
  socket.onopen = () => send({ type: 'handshake', version: ['2'], id });
  // One message at a time, in the order they came: the server sends a stream's re-offer, its
  // candidates and its close right after one another.
  let handled = Promise.resolve();
  socket.onmessage = (event) => {
    const m = JSON.parse(event.data);
    handled = handled.then(() => handle(m)).catch((e) => peer.log.push(`${m.type}: ${e}`));
  };
  // Candidates the server sends for a stream before its offer, kept until the offer.
  const early = new Map();

  async function handle(m) {
    switch (m.type) {
      case 'handshake':
        send({ type: 'join', kind: 'join', group: creds.group, token });
        break;
      case 'ping':
        send({ type: 'pong' });
        break;
      case 'joined':
        if (m.kind === 'join') joinedResolve(m);
        else joinedReject(new Error(`joined ${m.kind}: ${m.value}`));
        break;
      case 'offer': {
        let pc = peer.downs.get(m.id);
        if (!pc) {
          pc = newConnection(iceServers);
          pc.onicecandidate = (e) => e.candidate && send({ type: 'ice', id: m.id, candidate: e.candidate });
          peer.downs.set(m.id, pc);
        }
        await pc.setRemoteDescription({ type: 'offer', sdp: m.sdp });
        for (const candidate of early.get(m.id) ?? []) await pc.addIceCandidate(candidate);
        early.delete(m.id);
        await pc.setLocalDescription(await pc.createAnswer());
        send({ type: 'answer', id: m.id, sdp: pc.localDescription.sdp });
        break;
      }
      case 'answer':
        await peer.ups.find((u) => u.id === m.id).pc.setRemoteDescription({ type: 'answer', sdp: m.sdp });
        break;
      case 'ice': {
        const pc = peer.downs.get(m.id) ?? peer.ups.find((u) => u.id === m.id)?.pc;
        if (pc) await pc.addIceCandidate(m.candidate);
        else early.set(m.id, [...(early.get(m.id) ?? []), m.candidate]);
        break;
      }
      case 'close':
        peer.downs.get(m.id)?.close();
        peer.downs.delete(m.id);
        early.delete(m.id);
        break;
      default:
    }
  }

  await joined;
  if (publish) {
    const media = await navigator.mediaDevices.getUserMedia({ audio: true, video: true });
    const pc = newConnection(iceServers);
    const upId = crypto.randomUUID();
    peer.ups.push({ id: upId, pc });
    for (const track of media.getTracks()) pc.addTrack(track, media);
    await pc.setLocalDescription(await pc.createOffer());
    // The offer goes out before any candidate: the server drops candidates of unknown streams.
    send({
      type: 'offer',
      id: upId,
      label: 'camera',
      source: id,
      username: creds.username,
      sdp: pc.localDescription.sdp,
    });
    pc.onicecandidate = (e) => e.candidate && send({ type: 'ice', id: upId, candidate: e.candidate });
  } else {
    const request = () => send({ type: 'request', request: { '': ['audio', 'video'] } });
    request();
    // Asked again while no stream with both kinds came: Galène forwards what a publisher has
    // when asked, and a request that comes as the publisher's tracks are still arriving can
    // leave the receiver without them (seen on an idle machine, never under load).
    const complete = () =>
      [...peer.downs.values()].some((pc) => {
        const kinds = pc.getReceivers().map((r) => r.track.kind);
        return kinds.includes('audio') && kinds.includes('video');
      });
    void (async () => {
      for (let i = 0; i < 10 && !complete(); i++) {
        await new Promise((resolve) => setTimeout(resolve, 2000));
        if (!complete() && socket.readyState === WebSocket.OPEN) request();
      }
    })();
  }
  return id;
};

/** Bytes received per kind over every down stream, and how each transport is connected. */
peer.received = async function received() {
  const out = { audio: 0, video: 0, framesDecoded: 0, paths: [] };
  for (const pc of peer.downs.values()) {
    const stats = await pc.getStats();
    for (const s of stats.values()) {
      if (s.type === 'inbound-rtp') {
        out[s.kind] += s.bytesReceived;
        out.framesDecoded += s.framesDecoded ?? 0;
      }
      if (s.type === 'transport' && s.selectedCandidatePairId) {
        const pair = stats.get(s.selectedCandidatePairId);
        const local = pair && stats.get(pair.localCandidateId);
        out.paths.push(local ? local.candidateType : 'none');
      }
    }
  }
  return out;
};

window.peer = peer;
