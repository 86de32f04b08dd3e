// The camera's video goes out as two simulcast layers, listed from the highest throughput
// to the lowest as the conference protocol wants them: "h", the picture as captured, and
// "l", half its width and height at 100 kbit/s, for small tiles, crowded calls and poor
// links. The server forwards to each receiver the layer it asks for. Shared screens stay
// one full layer.
import type { Log } from '../ports';
import type { PeerConnectionLike } from './conference-ports';

export const LOW_LAYER_SCALE = 2;
export const LOW_LAYER_BITRATE = 100_000;

export function cameraLayers(): RTCRtpEncodingParameters[] {
  return [{ rid: 'h' }, { rid: 'l', scaleResolutionDownBy: LOW_LAYER_SCALE, maxBitrate: LOW_LAYER_BITRATE }];
}

/**
 * Adds the camera's video track with both layers. An engine that refuses simulcast (it
 * throws, or keeps fewer encodings: no second encoder) sends one layer, and says so once in
 * the log; receivers asking for the low layer then get the only one.
 */
export function addCameraVideo(pc: PeerConnectionLike, track: MediaStreamTrack, media: MediaStream, log: Log): void {
  const wanted = cameraLayers();
  let transceiver: RTCRtpTransceiver;
  try {
    transceiver = pc.addTransceiver(track, { direction: 'sendonly', streams: [media], sendEncodings: wanted });
  } catch (failure) {
    log('Simulcast refused, sending one layer:', failure);
    pc.addTrack(track, media);
    return;
  }
  const kept = transceiver.sender.getParameters().encodings?.length ?? 0;
  if (kept < wanted.length) log(`Simulcast refused, sending ${Math.max(kept, 1)} layer(s)`);
}
