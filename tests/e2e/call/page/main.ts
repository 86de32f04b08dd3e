// One client of the call engine test: the real client layer (store, ApiClient, call engine,
// conference client) on a page of its own with a fake desktop host. The test drives it
// through window.callE2e and reads back plain JSON.
import { createApp, watch } from 'vue';
import type { CallSession } from '../../../../client/call';
import { FakeHostBridge } from '../../../../client/testing/host/fakeHostBridge';
import { HostClient } from '../../../../client/host/host';
import { clientContextKey, createClientContext } from '../../../../client/ui/state/clientContext';
import ChatPanel from '../../../../client/ui/call/ChatPanel.vue';
import { RECONNECT_TEXTS, SCREEN_AUDIO_TEXTS } from '../../../../client/ui/texts';
import { PageFeatures } from './features';
import { bandLevels } from './levels';
import { installJoinTimeline, joinSteps, markJoinStep, startJoin } from './join-timeline';

installJoinTimeline();

// Every message the conference client sends, by type (and kind), to count offers.
const sent: string[] = [];
const socketSend = WebSocket.prototype.send;
WebSocket.prototype.send = function (this: WebSocket, data) {
  try {
    const message = JSON.parse(String(data)) as { type?: string; kind?: string };
    sent.push(message.kind ? `${message.type}:${message.kind}` : String(message.type));
  } catch {
    sent.push('?');
  }
  return socketSend.call(this, data);
};

// The service paths the client layer asked for, in order (the TURN renewal among them).
const requested: string[] = [];
const pageFetch = globalThis.fetch.bind(globalThis);
globalThis.fetch = (input, init) => {
  requested.push(new URL(input instanceof Request ? input.url : String(input)).pathname);
  return pageFetch(input, init);
};

const params = new URLSearchParams(location.search);

// "camera=none": a computer without a camera, as the platform reports it (NotFoundError
// for every capture that asks for video).
if (params.get('camera') === 'none') {
  const capture = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
  navigator.mediaDevices.getUserMedia = (constraints) =>
    constraints?.video
      ? Promise.reject(new DOMException('Requested device not found', 'NotFoundError'))
      : capture(constraints);
}
// "layers=one": a media engine without a second encoder, which keeps only the first of the
// camera's layers (the benches compare what the second one costs).
if (params.get('layers') === 'one') {
  const addTransceiver = RTCPeerConnection.prototype.addTransceiver;
  RTCPeerConnection.prototype.addTransceiver = function (this: RTCPeerConnection, track, init) {
    const sendEncodings = init?.sendEncodings?.slice(0, 1);
    return addTransceiver.call(this, track, sendEncodings ? { ...init, sendEncodings } : init);
  };
}
// The desktop host as the test stands it in: the Windows build it was told, a sound bridge
// that feeds a quiet tone while it "captures".
const bridge = new FakeHostBridge({
  windowsVersion: { major: 10, build: Number(params.get('build') ?? '19045') },
  feedFrames: true,
});
// The product's own wiring of store, service, call engine and host.
const context = createClientContext({
  origin: params.get('origin') ?? 'https://tamsell.test',
  turnHost: params.get('turnHost') ?? undefined,
  host: new HostClient(bridge),
});
const { state, side, api, actions } = context;
// The call's chat panel, as the call view shows it: the test types into it and reads it.
const chatRoot = document.createElement('div');
document.body.append(chatRoot);
createApp(ChatPanel).provide(clientContextKey, context).mount(chatRoot);
/** The status line as the call view words it. */
const statusText = () => (state.callStatusReason ? RECONNECT_TEXTS[state.callStatusReason] : '');
const statuses: string[] = [];
/** Every status change with its time (ms since the page's start), for timings. */
const statusTimes: [string, number][] = [];
const networkEvents: [string, number][] = [];
// Every change of the status and its text, as the call view would see it.
watch(
  () => `${state.callStatus}|${statusText()}`,
  (latest) => {
    statuses.push(latest);
    statusTimes.push([latest, performance.now()]);
    if (state.callStatus === 'connected') {
      milestones.connected ??= performance.now() - joinClickedAt;
      markJoinStep('connected');
    }
  },
  // Batched per turn, so a status and its text arrive together as the view sees them.
  { flush: 'pre' },
);
for (const type of ['online', 'offline'])
  window.addEventListener(type, () => networkEvents.push([type, performance.now()]));
let joinClickedAt = 0;
const milestones: Record<string, number> = {};

function session(): CallSession | null {
  return state.callSession;
}

interface PeerLike {
  pc: RTCPeerConnection;
  source?: string | null;
  label?: string | null;
}

function streamsOf(which: 'up' | 'down'): PeerLike[] {
  const connection = session()?.connection as unknown as Record<string, Map<string, PeerLike>> | undefined;
  return [...(connection?.[which]?.values() ?? [])];
}

/** The candidate types of the selected pair of every peer connection of the call. */
async function selectedPairs(): Promise<{ local: string; remote: string }[]> {
  const pairs: { local: string; remote: string }[] = [];
  for (const stream of [...streamsOf('up'), ...streamsOf('down')]) {
    const report = await stream.pc.getStats();
    const entries = new Map<string, Record<string, unknown>>();
    report.forEach((entry: Record<string, unknown>) => entries.set(String(entry.id), entry));
    const type = (id: unknown) => String(entries.get(String(id))?.candidateType ?? 'none');
    for (const entry of entries.values()) {
      if (entry.type !== 'transport' || !entry.selectedCandidatePairId) continue;
      const pair = entries.get(String(entry.selectedCandidatePairId));
      pairs.push({ local: type(pair?.localCandidateId), remote: type(pair?.remoteCandidateId) });
    }
  }
  return pairs;
}

async function inboundBy(
  source: string | null,
  label?: string,
): Promise<{ audio: number; video: number; frames: number }> {
  const total = { audio: 0, video: 0, frames: 0 };
  for (const stream of streamsOf('down')) {
    if (source !== null && stream.source !== source) continue;
    if (label !== undefined && stream.label !== label) continue;
    const report = await stream.pc.getStats();
    report.forEach((entry: Record<string, unknown>) => {
      if (entry.type !== 'inbound-rtp') return;
      const kind = entry.kind === 'audio' ? 'audio' : 'video';
      total[kind] += Number(entry.bytesReceived ?? 0);
      if (kind === 'video') {
        total.frames += Number(entry.framesDecoded ?? 0);
        if (Number(entry.bytesReceived ?? 0) > 0) markJoinStep('video bytes');
        if (Number(entry.framesReceived ?? 0) > 0) markJoinStep('frame received');
      }
    });
  }
  return total;
}

const features = new PageFeatures(
  () => state.callSession,
  () => state.participants,
  () => state.localStream,
);

const api_ = {
  async join(tokens: { accessToken: string; refreshToken: string }, roomId: string) {
    api.setTokens({ ...tokens, user: { name: '', owner: false } } as never);
    joinClickedAt = performance.now();
    startJoin();
    for (const key of Object.keys(milestones)) delete milestones[key];
    await actions.join({ id: roomId, name: 'room', members: 0 });
    return { errorText: state.errorText, status: state.callStatus };
  },
  leave: actions.leave,
  state: () => ({
    id: session()?.id ?? '',
    status: state.callStatus,
    statusText: statusText(),
    errorText: state.errorText,
    noticeText: state.noticeText,
    statuses: [...statuses],
    participants: state.participants.map((p) => ({
      id: p.id,
      name: p.name,
      label: p.label,
      kinds:
        p.stream
          ?.getTracks()
          .filter((t) => t.readyState === 'live')
          .map((t) => t.kind)
          .sort() ?? [],
      // The stream the voice plays from, whatever is shown.
      voiceKinds:
        p.camera
          ?.getTracks()
          .filter((t) => t.readyState === 'live')
          .map((t) => t.kind)
          .sort() ?? [],
      cameraOff: p.cameraOff,
      micOff: p.micOff,
    })),
    screenShared: state.screenStream !== null,
    note: state.screenAudioNote ? SCREEN_AUDIO_TEXTS[state.screenAudioNote] : '',
    localTracks:
      state.localStream?.getTracks().map((t) => ({ kind: t.kind, label: t.label, state: t.readyState })) ?? [],
    // The captured microphone behind the sent track (which is the noise filter's, or a clone).
    microphone: side.microphone
      ? { label: side.microphone.capture.label, state: side.microphone.capture.readyState }
      : null,
    upStreams: streamsOf('up').map((s) => s.label),
    downStreams: streamsOf('down').map((s) => `${s.source}:${s.label}`),
    remoteKeys: [...(session()?.remoteStreams.keys() ?? [])],
    sent: [...sent],
    requested: [...requested],
    hostInvoked: bridge.commandNames(),
    milestones: { ...milestones },
    joinSteps: joinSteps(),
    statusTimes: [...statusTimes],
    networkEvents: [...networkEvents],
  }),
  /** The local candidate type of each peer connection's selected pair ("host", "relay", …). */
  async candidateTypes() {
    return (await selectedPairs()).map((pair) => pair.local);
  },
  /**
   * The candidate types of each peer connection's selected pair, "local/remote", and the
   * transport policy the conference server asked for in its rtcConfiguration.
   */
  async candidatePairs() {
    const pairs = (await selectedPairs()).map((pair) => `${pair.local}/${pair.remote}`);
    return { pairs, serverPolicy: session()?.connection?.rtcConfiguration?.iceTransportPolicy ?? null };
  },
  received: (source: string | null, label?: string) => inboundBy(source, label),
  /** The call view's report of the tile showing a remote stream (device pixels), and the frame it plays. */
  setTile(key: string, width: number, height: number, frame?: { width: number; height: number }) {
    session()?.setVideoTile(key, { tile: { width, height }, frame });
  },
  /** The size of the last frame received on `source`'s camera stream (0×0 before one). */
  async frameSize(source: string) {
    const size = { width: 0, height: 0 };
    for (const stream of streamsOf('down')) {
      if (stream.source !== source || stream.label !== 'camera') continue;
      const report = await stream.pc.getStats();
      report.forEach((entry: Record<string, unknown>) => {
        if (entry.type !== 'inbound-rtp' || entry.kind !== 'video') return;
        size.width = Number(entry.frameWidth ?? 0);
        size.height = Number(entry.frameHeight ?? 0);
      });
    }
    return size;
  },
  /** The encodings the camera's video sender has (the simulcast layers kept by the engine). */
  cameraLayers() {
    const camera = streamsOf('up').find((s) => s.label === 'camera');
    const sender = camera?.pc.getSenders().find((s) => s.track?.kind === 'video');
    return sender?.getParameters().encodings.map((e) => e.rid ?? '') ?? [];
  },
  async firstFrame(source: string) {
    for (;;) {
      const { frames } = await inboundBy(source);
      if (frames > 0) {
        milestones.firstFrame ??= performance.now() - joinClickedAt;
        markJoinStep('first frame');
        return milestones.firstFrame;
      }
      await new Promise((r) => setTimeout(r, 20));
    }
  },
  async devices() {
    await actions.openDevices();
    return state.devices;
  },
  /** Switches the microphone; answers the error text and the old capture's state after. */
  async selectMicrophone(deviceId: string) {
    const old = side.microphone?.capture;
    await actions.selectDevice('audioinput', deviceId);
    return { errorText: state.dialogErrorText, oldTrack: old?.readyState ?? 'none' };
  },
  /** The device dialog's switch; answers whether the sent microphone is filtered after it. */
  async setNoiseSuppression(on: boolean) {
    await actions.setNoiseSuppression(on);
    return { errorText: state.dialogErrorText, suppressed: side.microphone?.suppressed ?? null };
  },
  /** Levels of the captured microphone and of the track the call sends, over the same time. */
  async microphoneLevels(toneHz: number[], noiseHz: number[], ms: number) {
    const capture = side.microphone?.capture;
    const sent = state.localStream?.getAudioTracks()[0];
    if (!capture || !sent) throw new Error('no microphone in the call');
    return bandLevels({ capture, sent }, toneHz, noiseHz, ms);
  },
  /** Starts or stops one of the call's extra features on this page (bench/features-bench.mjs). */
  setFeature(feature: 'audio' | 'links', on: boolean) {
    features.set(feature, on);
  },
  toggleCamera: () => actions.toggleCamera(),
  toggleMicrophone: () => actions.toggleMicrophone(),
  async share() {
    if (!state.screenStream) await actions.toggleScreenShare();
    return state.errorText;
  },
  async stopShare() {
    if (state.screenStream) await actions.toggleScreenShare();
  },
  /** Ends the shared video track as the platform's own "stop sharing" control does. */
  endShareFromPlatform() {
    const track = state.screenStream?.getVideoTracks()[0];
    track?.stop();
    track?.dispatchEvent(new Event('ended'));
  },
};

declare global {
  interface Window {
    callE2e: typeof api_;
  }
}
window.callE2e = api_;
