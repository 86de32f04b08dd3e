import { describe, expect, it, vi } from 'vitest';
import { fakeMedia, FakePeerConnection, logged, rig, settle } from '../testing/conference/test-fakes';
import { EARLY_ICE_PER_STREAM, EARLY_ICE_STREAMS } from './negotiation';

const c = (n: number) => ({ candidate: `candidate:${n}`, sdpMid: '0', sdpMLineIndex: 0 });

function joinedRig() {
  const r = rig();
  r.socket.receive({ type: 'joined', kind: 'join', group: 'g', username: 'me' });
  r.socket.receive({ type: 'user', kind: 'add', id: r.sc.id, username: 'me' });
  r.socket.receive({ type: 'user', kind: 'add', id: 'peer', username: 'ann' });
  return r;
}

function offer(id: string, extra: Record<string, unknown> = {}) {
  return { type: 'offer', id, label: 'camera', source: 'peer', username: 'ann', sdp: `sdp of ${id}`, ...extra };
}

describe('up streams', () => {
  it('offers with an empty kind and the replaced id first, then "renegotiate" and null', async () => {
    const { sc, socket, pcs } = joinedRig();
    const first = sc.newUpStream('camera');
    first.label = 'camera';
    pcs[0]!.needNegotiation();
    await settle();
    const second = sc.newUpStream('camera');
    second.label = 'camera';
    expect(socket.sent.filter((m) => m.type === 'close')).toEqual([]); // a replacement sends no close
    pcs[1]!.needNegotiation();
    await settle();
    pcs[1]!.needNegotiation();
    await settle();
    const offers = socket.sent.filter((m) => m.type === 'offer');
    expect(offers).toEqual([
      {
        type: 'offer',
        source: sc.id,
        username: 'me',
        kind: '',
        id: first.id,
        replace: null,
        label: 'camera',
        sdp: 'offer 1',
      },
      {
        type: 'offer',
        source: sc.id,
        username: 'me',
        kind: '',
        id: second.id,
        replace: first.id,
        label: 'camera',
        sdp: 'offer 1',
      },
      {
        type: 'offer',
        source: sc.id,
        username: 'me',
        kind: 'renegotiate',
        id: second.id,
        replace: null,
        label: 'camera',
        sdp: 'offer 2',
      },
    ]);
    expect(Object.keys(offers[0]!)).toEqual(['type', 'source', 'username', 'kind', 'id', 'replace', 'label', 'sdp']);
    expect(pcs[0]!.closed).toBe(true);
    expect([...sc.up.values()]).toEqual([second]);
    expect(second.localId).toBe('camera');
  });

  it('writes username null in an offer made before the join', async () => {
    const { sc, socket, pcs } = rig();
    sc.newUpStream('camera');
    pcs[0]!.needNegotiation();
    await settle();
    expect(socket.last('offer')!.username).toBeNull();
  });

  it('ends a negotiation whose offer cannot be sent, and buffers candidates meanwhile', async () => {
    const { sc, socket, pcs, logs } = joinedRig();
    const stream = sc.newUpStream('camera');
    socket.readyState = 3;
    pcs[0]!.needNegotiation();
    await settle();
    expect(logged(logs, 'Negotiation failed')).toBe(true);
    expect(stream.localDescriptionSent).toBe(false);
    pcs[0]!.gather(c(1));
    expect(stream.localIceCandidates).toEqual([c(1)]);
  });

  it('uses the peer-connection configuration of onpeerconnection', () => {
    const { sc, pcs } = joinedRig();
    sc.onpeerconnection = () => ({ iceServers: [{ urls: 'turn:turn.test' }], iceTransportPolicy: 'all' });
    sc.newUpStream('camera');
    expect(pcs[0]!.configuration).toEqual({ iceServers: [{ urls: 'turn:turn.test' }], iceTransportPolicy: 'all' });
  });

  it('fails when no peer connection can be made, or the id is taken', () => {
    const { sc } = joinedRig();
    FakePeerConnection.failNext = true;
    expect(() => sc.newUpStream('camera')).toThrow("Couldn't create peer connection");
    expect(sc.up.size).toBe(0);
    const fixed = rig({ randomByte: 7 });
    fixed.sc.newUpStream('a');
    expect(() => fixed.sc.newUpStream('b')).toThrow('Eek!'); // every id drawn is the same here
  });

  it('applies the answer, then the candidates that came before it', async () => {
    const { sc, socket, pcs } = joinedRig();
    const stream = sc.newUpStream('camera');
    const completed = vi.fn();
    stream.onnegotiationcompleted = completed;
    pcs[0]!.needNegotiation();
    await settle();
    socket.receive({ type: 'ice', id: stream.id, candidate: c(1) });
    socket.receive({ type: 'ice', id: stream.id, candidate: c(2) });
    expect(pcs[0]!.added).toEqual([]);
    socket.receive({ type: 'answer', id: stream.id, sdp: 'answer' });
    await settle();
    expect(pcs[0]!.remoteDescription).toEqual({ type: 'answer', sdp: 'answer' });
    expect(pcs[0]!.added).toEqual([c(1), c(2)]);
    expect(stream.remoteIceCandidates).toEqual([]);
    expect(completed).toHaveBeenCalledOnce();
    socket.receive({ type: 'ice', id: stream.id, candidate: c(3) });
    await settle();
    expect(pcs[0]!.added).toEqual([c(1), c(2), c(3)]);
  });

  it('closes the stream and tells the server when the answer cannot be applied', async () => {
    const { sc, socket, pcs } = joinedRig();
    const stream = sc.newUpStream('camera');
    const onerror = vi.fn();
    const onclose = vi.fn();
    Object.assign(stream, { onerror, onclose });
    pcs[0]!.needNegotiation();
    await settle();
    pcs[0]!.failRemote = true;
    socket.receive({ type: 'answer', id: stream.id, sdp: 'garbage' });
    await settle();
    expect(String(onerror.mock.calls[0]![0])).toContain('bad remote description');
    expect(onclose).toHaveBeenCalledWith(false);
    expect(socket.sent.at(-1)).toEqual({ type: 'close', id: stream.id });
    expect(sc.up.size).toBe(0);
  });

  it('answers the server abort with close, but only once an offer went out', async () => {
    const { sc, socket, pcs } = joinedRig();
    const offered = sc.newUpStream('camera');
    const silent = sc.newUpStream('screenshare');
    pcs[0]!.needNegotiation();
    await settle();
    socket.receive({ type: 'abort', id: offered.id });
    socket.receive({ type: 'abort', id: silent.id });
    expect(socket.sent.filter((m) => m.type === 'close')).toEqual([{ type: 'close', id: offered.id }]);
    expect(sc.up.size).toBe(0);
  });

  it('restarts ICE on a server renegotiate and on failure, falling back to an ICE-restart offer', async () => {
    const { sc, socket, pcs } = joinedRig();
    const stream = sc.newUpStream('camera');
    const onstatus = vi.fn();
    stream.onstatus = onstatus;
    socket.receive({ type: 'renegotiate', id: stream.id });
    pcs[0]!.iceState('failed');
    expect(pcs[0]!.restarts).toBe(2);
    expect(onstatus).toHaveBeenCalledWith('failed');
    (pcs[0] as unknown as { restartIce: unknown }).restartIce = undefined;
    stream.restartIce();
    await settle();
    expect(pcs[0]!.offerOptions).toEqual([{ iceRestart: true }]);
    expect(socket.last('offer')!.kind).toBe('');
  });

  it('refuses to negotiate or abort the wrong direction', async () => {
    const { sc, socket } = joinedRig();
    socket.receive(offer('d1'));
    await settle();
    await expect(sc.down.get('d1')!.negotiate()).rejects.toThrow('not an up stream');
    expect(() => sc.newUpStream('camera').abort()).toThrow('Abort called on an up stream');
  });
});

describe('local candidates', () => {
  it.each([
    {
      name: 'up',
      start: async (r: ReturnType<typeof joinedRig>) => {
        const s = r.sc.newUpStream('camera');
        return { s, go: () => r.pcs[0]!.needNegotiation() };
      },
    },
    {
      name: 'down',
      start: async (r: ReturnType<typeof joinedRig>) => {
        r.socket.receive(offer('d1'));
        return { s: r.sc.down.get('d1')!, go: () => {} };
      },
    },
  ])('are held until the $name stream sent its description, then sent in order', async ({ start }) => {
    const r = joinedRig();
    const { s, go } = await start(r);
    r.pcs[0]!.gather(c(1));
    r.pcs[0]!.gather(c(2));
    r.pcs[0]!.gather(null); // end of candidates
    expect(r.socket.sent.filter((m) => m.type === 'ice')).toEqual([]);
    go();
    await settle();
    r.pcs[0]!.gather(c(3));
    const types = r.socket.sent.map((m) => m.type).filter((t) => t !== 'user');
    const description = types.findIndex((t) => t === 'offer' || t === 'answer');
    expect(types.slice(description + 1)).toEqual(['ice', 'ice', 'ice']);
    expect(r.socket.sent.filter((m) => m.type === 'ice')).toEqual(
      [1, 2, 3].map((n) => ({ type: 'ice', id: s.id, candidate: c(n) })),
    );
    expect(s.localIceCandidates).toEqual([]);
  });

  it('go on with the next buffered candidate when one cannot be sent', () => {
    const { sc, socket, logs } = joinedRig();
    const s = sc.newUpStream('camera');
    s.localIceCandidates = [c(1), c(2)];
    let calls = 0;
    const send = socket.send.bind(socket);
    socket.send = (t) => {
      calls += 1;
      if (calls === 1) throw new Error('buffer full');
      send(t);
    };
    s.flushLocalIceCandidates();
    expect(logged(logs, 'Could not send a buffered ICE candidate')).toBe(true);
    expect(socket.sent.at(-1)).toEqual({ type: 'ice', id: s.id, candidate: c(2) });
  });
});

describe('down streams', () => {
  it('answers an offer, applying early candidates after the offer', async () => {
    const { sc, socket, pcs } = joinedRig();
    // The server may send a new stream's first candidates before its offer.
    socket.receive({ type: 'ice', id: 'd1', candidate: c(1) });
    socket.receive({ type: 'ice', id: 'other', candidate: c(9) });
    const seen: string[] = [];
    sc.ondownstream = (s) => {
      seen.push(`ondownstream ${s.id} ${String(s.pc.remoteDescription)}`);
      s.ondowntrack = (track, _t, media) => seen.push(`track ${track.kind} ${media === fakeStream}`);
    };
    sc.onuser = (id, kind) => seen.push(`user ${id} ${kind}`);
    const fakeStream = fakeMedia('audio', 'video');
    socket.receive(offer('d1'));
    socket.receive({ type: 'ice', id: 'd1', candidate: c(2) });
    await settle();
    pcs[0]!.track('video', [fakeStream]);
    pcs[0]!.track('audio', []);
    expect(pcs[0]!.remoteDescription).toEqual({ type: 'offer', sdp: 'sdp of d1' });
    expect(pcs[0]!.added).toHaveLength(2);
    expect(pcs[0]!.added).toEqual(expect.arrayContaining([c(1), c(2)]));
    expect(socket.last('answer')).toEqual({ type: 'answer', id: 'd1', sdp: 'answer sdp' });
    expect(seen).toEqual(['ondownstream d1 null', 'track video true', 'user peer change']);
    expect(sc.users.get('peer')!.streams).toEqual({ camera: { audio: true, video: true } });
    const s = sc.down.get('d1')!;
    expect([s.source, s.username, s.label, s.localDescriptionSent]).toEqual(['peer', 'ann', 'camera', true]);
  });

  const ice = (id: string, n: number) => ({ type: 'ice', id, candidate: c(n) });
  it.each([
    {
      name: 'the oldest unknown streams are forgotten',
      before: Array.from({ length: EARLY_ICE_STREAMS + 1 }, (_, n) => ice(`s${n}`, n)),
      offers: { s0: [], s1: [c(1)], [`s${EARLY_ICE_STREAMS}`]: [c(EARLY_ICE_STREAMS)] },
    },
    {
      name: 'one stream keeps a bounded number',
      before: Array.from({ length: EARLY_ICE_PER_STREAM + 3 }, (_, n) => ice('d1', n)),
      offers: { d1: Array.from({ length: EARLY_ICE_PER_STREAM }, (_, n) => c(n)) },
    },
    {
      name: "a closed stream's are forgotten",
      before: [ice('d1', 1), ice('d2', 2), { type: 'close', id: 'd1' }],
      offers: { d1: [], d2: [c(2)] },
    },
  ])('keeps candidates that come before their offer: $name', async ({ before, offers }) => {
    const { socket, pcs } = joinedRig();
    for (const message of before) socket.receive(message);
    for (const [id, expected] of Object.entries(offers)) {
      socket.receive(offer(id));
      await settle();
      expect(pcs.at(-1)!.added, id).toEqual(expected);
    }
  });

  it('reuses the stream on a renegotiating offer, calling ondownstream again', async () => {
    const { sc, socket, pcs } = joinedRig();
    const ondownstream = vi.fn();
    sc.ondownstream = ondownstream;
    socket.receive(offer('d1'));
    await settle();
    socket.receive(offer('d1', { label: 'screenshare', sdp: 'again' }));
    await settle();
    expect(ondownstream).toHaveBeenCalledTimes(2);
    expect(ondownstream.mock.calls[0]![0]).toBe(ondownstream.mock.calls[1]![0]);
    expect(pcs).toHaveLength(1);
    expect(sc.down.get('d1')!.label).toBe('camera');
    expect(socket.sent.filter((m) => m.type === 'answer')).toHaveLength(2);
  });

  it('replaces a down stream, handing over its local id', async () => {
    const { sc, socket, logs } = joinedRig();
    socket.receive(offer('d1'));
    await settle();
    const old = sc.down.get('d1')!;
    const onclose = vi.fn();
    old.onclose = onclose;
    socket.receive(offer('d2', { replace: 'd1' }));
    await settle();
    expect(onclose).toHaveBeenCalledWith(true);
    expect(sc.down.get('d2')!.localId).toBe(old.localId);
    expect([...sc.down.keys()]).toEqual(['d2']);
    socket.receive(offer('d3', { replace: 'gone' }));
    expect(logged(logs, 'Replacing unknown stream')).toBe(true);
  });

  it('aborts when the answer fails and keeps the stream until the server closes it', async () => {
    const { sc, socket, pcs } = joinedRig();
    const onerror = vi.fn();
    sc.ondownstream = (s) => (s.onerror = onerror);
    socket.receive(offer('d1'));
    pcs[0]!.failAnswer = true;
    await settle();
    expect(String(onerror.mock.calls[0]![0])).toContain('cannot answer');
    expect(socket.sent.at(-1)).toEqual({ type: 'abort', id: 'd1' });
    expect(sc.down.has('d1')).toBe(true);
    socket.receive({ type: 'close', id: 'd1' });
    expect(sc.down.has('d1')).toBe(false);
    expect(pcs[0]!.closed).toBe(true);
  });

  it('aborts an offer for which no peer connection can be made', () => {
    const { sc, socket, logs } = joinedRig();
    FakePeerConnection.failNext = true;
    socket.receive(offer('d1'));
    expect(socket.sent.at(-1)).toEqual({ type: 'abort', id: 'd1' });
    expect(sc.down.size).toBe(0);
    expect(logged(logs, "Couldn't create peer connection")).toBe(true);
  });

  it('aborts an offer that reuses the id of an up stream', () => {
    const { sc, socket, logs } = joinedRig();
    const up = sc.newUpStream('camera');
    socket.receive(offer(up.id));
    expect(logged(logs, 'Duplicate connection id')).toBe(true);
    expect(socket.sent.at(-1)).toEqual({ type: 'abort', id: up.id });
    expect(sc.down.size).toBe(0);
    expect(sc.up.get(up.id)).toBe(up);
  });

  it('asks the server to restart a failed down stream and ignores closes for unknown ids', async () => {
    const { sc, socket, pcs, logs } = joinedRig();
    socket.receive(offer('d1'));
    await settle();
    pcs[0]!.iceState('failed');
    expect(socket.sent.at(-1)).toEqual({ type: 'renegotiate', id: 'd1' });
    socket.receive({ type: 'close', id: 'zzz' });
    expect(logged(logs, 'unknown down stream')).toBe(true);
    expect(sc.down.size).toBe(1);
    sc.down.get('d1')!.abort();
    expect(socket.sent.at(-1)).toEqual({ type: 'abort', id: 'd1' });
  });
});

describe('closing streams', () => {
  it('updates the per-user summary and refuses a second close', async () => {
    const { sc, socket, pcs, logs } = joinedRig();
    const onuser = vi.fn();
    sc.onuser = onuser;
    const up = sc.newUpStream('camera');
    up.label = 'camera';
    up.setStream(fakeMedia('audio', 'video'));
    up.setStream(fakeMedia('video', 'audio'));
    expect(sc.users.get(sc.id)!.streams).toEqual({ camera: { audio: true, video: true } });
    expect(onuser.mock.calls).toEqual([[sc.id, 'change']]); // the second summary is the same
    pcs[0]!.needNegotiation();
    await settle();
    up.close();
    expect(sc.users.get(sc.id)!.streams).toEqual({});
    expect(onuser.mock.calls).toEqual([
      [sc.id, 'change'],
      [sc.id, 'change'],
    ]);
    expect(socket.sent.at(-1)).toEqual({ type: 'close', id: up.id });
    up.close();
    expect(logged(logs, 'Closing closed stream')).toBe(true);
  });

  it('logs a summary for a user it does not know', () => {
    const { sc, logs } = rig();
    sc.newUpStream('camera').setStream(fakeMedia('audio'));
    expect(logged(logs, 'recomputing streams for unknown user')).toBe(true);
  });

  it('stops the statistics timer on close', async () => {
    const { sc, clock } = joinedRig();
    const up = sc.newUpStream('camera');
    up.setStatsInterval(1000);
    expect(clock.running).toBe(2);
    up.close();
    expect(clock.running).toBe(1);
  });
});

describe('statistics', () => {
  it('reports the sent bit rate of an up stream and the audio energy of a down stream', async () => {
    const { sc, socket, pcs } = joinedRig();
    const up = sc.newUpStream('camera');
    const reports: unknown[] = [];
    up.onstats = (stats) => reports.push(stats);
    pcs[0]!.statsReport = [
      { id: 'o1', type: 'outbound-rtp', timestamp: 1000, bytesSent: 5000 },
      { id: 'i1', type: 'inbound-rtp', kind: 'audio', timestamp: 1000, totalAudioEnergy: 2 },
    ];
    await up.updateStats();
    pcs[0]!.statsReport = [{ id: 'o1', type: 'outbound-rtp', timestamp: 3000, bytesSent: 7000 }];
    await up.updateStats();
    expect(reports).toEqual([
      { o1: { timestamp: 1000, bytesSent: 5000, rate: 0 } },
      { o1: { timestamp: 3000, bytesSent: 7000, rate: 8000 } },
    ]);
    socket.receive(offer('d1'));
    await settle();
    const down = sc.down.get('d1')!;
    pcs[1]!.statsReport = [
      { id: 'i1', type: 'inbound-rtp', kind: 'audio', timestamp: 1000, totalAudioEnergy: 0.5 },
      { id: 'i2', type: 'inbound-rtp', kind: 'video', timestamp: 1000, bytesReceived: 9 },
    ];
    await down.updateStats();
    expect(down.stats).toEqual({ i1: { timestamp: 1000, totalAudioEnergy: 0.5 } });
  });
});
