// The camera's video goes out as two simulcast layers, listed from the highest throughput
// to the lowest as the conference protocol wants them: "h", the picture as captured, and
// "l", half its width and height at 100 kbit/s, for small tiles, crowded calls and poor
// links. The server forwards to each receiver the layer it asks for. Shared screens stay
// one full layer.
//
// Decision: the low layer starts paused and is turned on only once the server has the
// full one. Galène does not tell the layers apart by rid: it lists a stream's tracks in
// the order their first packets reached it, gives "video" to the first video track and
// "video-low" to the last. Sent together, the layers race (the media engine often starts
// the low one first, on a link it has not measured yet), and receivers asking for the full
// picture got the low one. The server's receiver reports name only the tracks it has
// listed, so a report on the full layer means it is first; from then on the order holds
// for the life of the stream. Until then a receiver asking for "video-low" gets the full
// layer, the only one there.
import type { Clock, Log } from '../ports';
import type { PeerConnectionLike } from './conference-ports';

export const LOW_LAYER_SCALE = 2;
export const LOW_LAYER_BITRATE = 100_000;
export const FULL_RID = 'h';
export const LOW_RID = 'l';

/** How often the full layer's reception is looked for while the low layer waits. */
export const LAYER_CHECK_MS = 500;
/**
 * A server that sends no receiver reports would keep the low layer off for good: once the
 * full layer has been going out this long without one, the low layer starts anyway. The
 * full layer's first packets have long arrived by then.
 */
export const UNREPORTED_RELEASE_MS = 5000;

export function cameraLayers(): RTCRtpEncodingParameters[] {
  return [
    { rid: FULL_RID },
    // Paused in the offer too ("~l"): the server answers it paused, and an answer that
    // listed it as running would switch it on before the full layer went out.
    { rid: LOW_RID, active: false, scaleResolutionDownBy: LOW_LAYER_SCALE, maxBitrate: LOW_LAYER_BITRATE },
  ];
}

export type CameraSender = Pick<RTCRtpSender, 'getParameters' | 'setParameters' | 'getStats'>;

/** What the sender's statistics say of the full layer. */
export interface FullLayerState {
  /** Packets of it went out. */
  sending: boolean;
  /** The server reported on it: it has the layer as a track. */
  reported: boolean;
}

interface StatsEntry {
  type?: unknown;
  id?: unknown;
  rid?: unknown;
  ssrc?: unknown;
  localId?: unknown;
  packetsSent?: unknown;
}

export function fullLayerState(report: Pick<RTCStatsReport, 'values'>): FullLayerState {
  const entries = [...(report.values() as Iterable<StatsEntry>)];
  const full = entries.find((s) => s.type === 'outbound-rtp' && s.rid === FULL_RID);
  if (!full) return { sending: false, reported: false };
  const sending = typeof full.packetsSent === 'number' && full.packetsSent > 0;
  const reported = entries.some(
    (s) =>
      s.type === 'remote-inbound-rtp' &&
      ((s.localId !== undefined && s.localId === full.id) || (s.ssrc !== undefined && s.ssrc === full.ssrc)),
  );
  return { sending, reported };
}

/** A running wait for the full layer; cancelled when its stream goes. */
export interface LowLayerHold {
  cancel(): void;
}

export interface LowLayerDeps {
  clock: Clock;
  log: Log;
}

/**
 * Turns the sender's low layer on once the server has the full layer (or it has gone out
 * for UNREPORTED_RELEASE_MS unreported). It waits while a negotiation is under way: that
 * offer still lists the layer paused, and its answer would pause it again.
 */
export function holdLowLayer(
  pc: Pick<PeerConnectionLike, 'signalingState'>,
  sender: CameraSender,
  deps: LowLayerDeps,
): LowLayerHold {
  let timer: unknown = null;
  let cancelled = false;
  let sendingSince: number | null = null;

  const release = async (): Promise<boolean> => {
    const parameters = sender.getParameters();
    const low = parameters.encodings.find((e) => e.rid === LOW_RID);
    if (!low) return true;
    low.active = true;
    try {
      await sender.setParameters(parameters);
      return true;
    } catch (failure) {
      deps.log('Unable to start the low video layer, trying again:', failure);
      return false;
    }
  };

  const check = async (): Promise<void> => {
    timer = null;
    if (cancelled || pc.signalingState === 'closed') return;
    let state: FullLayerState = { sending: false, reported: false };
    try {
      state = fullLayerState(await sender.getStats());
    } catch (failure) {
      deps.log('Video layer statistics unavailable:', failure);
    }
    if (cancelled) return;
    if (state.sending) sendingSince ??= deps.clock.now();
    const unreported = sendingSince !== null && deps.clock.now() - sendingSince >= UNREPORTED_RELEASE_MS;
    if ((state.reported || unreported) && pc.signalingState === 'stable') {
      if (!state.reported) deps.log('No report on the full video layer; starting the low one');
      if ((await release()) || cancelled) return;
    }
    if (!cancelled) timer = deps.clock.setTimeout(() => void check(), LAYER_CHECK_MS);
  };

  timer = deps.clock.setTimeout(() => void check(), LAYER_CHECK_MS);
  return {
    cancel() {
      cancelled = true;
      if (timer !== null) deps.clock.clearTimeout(timer);
      timer = null;
    },
  };
}

/**
 * Adds the camera's video track with both layers and starts the wait for the low one. An
 * engine that refuses simulcast (it throws, or keeps fewer encodings: no second encoder)
 * sends one layer, and says so once in the log; receivers asking for the low layer then
 * get the only one. Returns the wait, or null when there is none.
 */
export function addCameraVideo(
  pc: PeerConnectionLike,
  track: MediaStreamTrack,
  media: MediaStream,
  deps: LowLayerDeps,
): LowLayerHold | null {
  const wanted = cameraLayers();
  let transceiver: RTCRtpTransceiver;
  try {
    transceiver = pc.addTransceiver(track, { direction: 'sendonly', streams: [media], sendEncodings: wanted });
  } catch (failure) {
    deps.log('Simulcast refused, sending one layer:', failure);
    pc.addTrack(track, media);
    return null;
  }
  const kept = transceiver.sender.getParameters().encodings ?? [];
  if (kept.length < wanted.length) {
    deps.log(`Simulcast refused, sending ${Math.max(kept.length, 1)} layer(s)`);
    return null;
  }
  return holdLowLayer(pc, transceiver.sender, deps);
}
