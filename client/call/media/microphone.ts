// The microphone in the call's outgoing stream: the capture goes through a MicrophoneFeed
// (noise filter or not), and the switch of the filter swaps the sent track without a new offer.
import { MicrophoneFeed } from '../noise/microphone-feed';
import { saveNoiseSuppression } from '../noise/preference';
import type { CallSideValues, CallViewState, LocalMediaDeps } from './local-media-ports';

/**
 * The stream to publish for a capture of camera and microphone: its video with the feed's
 * audio. The feed goes into `side.microphone`; the caller stops it with the capture.
 */
export async function outgoingCapture(
  captured: MediaStream,
  state: Pick<CallViewState, 'noiseSuppression' | 'micEnabled'>,
  side: CallSideValues,
  deps: Pick<LocalMediaDeps, 'microphone'>,
): Promise<MediaStream> {
  const capture = captured.getAudioTracks()[0];
  // Without a microphone the stream is sent as captured (camera only, or nothing yet).
  if (!capture) return captured;
  const feed = await MicrophoneFeed.open(capture, state.noiseSuppression, deps.microphone);
  side.microphone = feed;
  feed.track.enabled = state.micEnabled;
  return deps.microphone.createMediaStream([feed.track, ...captured.getVideoTracks()]);
}

/** Ends the sent microphone and its capture (leave, failed join). */
export function stopMicrophone(side: CallSideValues): void {
  side.microphone?.stop();
  side.microphone = null;
}

export async function setNoiseSuppression(
  state: CallViewState,
  side: CallSideValues,
  deps: Pick<LocalMediaDeps, 'microphone' | 'storage'>,
  on: boolean,
): Promise<void> {
  state.noiseSuppression = on;
  saveNoiseSuppression(deps.storage, on);
  const current = side.microphone;
  const session = state.callSession;
  // Outside a call only the choice changes; a filter that failed to load is tried again.
  if (!current || !session || current.suppressed === on) return;
  const next = await current.reopen(on);
  // A device switch or a leave during the wait made this feed's capture no longer the call's.
  if (side.microphone !== current || state.callSession !== session) {
    next.release();
    return;
  }
  next.track.enabled = state.micEnabled;
  try {
    state.localStream = await session.replaceTrack('camera', next.track);
    side.microphone = next;
    current.release();
  } catch (failure) {
    next.release();
    throw failure;
  }
}
