// Sharing the screen as the second outgoing stream "screenshare". On Windows 11 the share
// carries the computer's sound without this program's own: the capture is asked for
// exactly that, and when it cannot confirm it the system sound player supplies the sound.
import { CallError, deviceFailure } from '../outcome';
import type { SystemAudioHandle } from '../system-audio/system-audio-player';
import { type CallSideValues, type CallViewState, type LocalMediaDeps } from './local-media-ports';

/** How a share carries the computer's sound; client/ui words it. */
export type ScreenAudioNote =
  /** The capture confirmed it leaves this program's own sound out. */
  | 'exclusion-confirmed'
  /** The system sound player supplies the sound (Windows capture without this program). */
  | 'player'
  /** The player could not start: the share goes on without sound. */
  | 'player-failed'
  /** Windows 10 shares carry no system sound. */
  | 'windows-10';

export const NOTE_EXCLUSION_CONFIRMED: ScreenAudioNote = 'exclusion-confirmed';
export const NOTE_PLAYER: ScreenAudioNote = 'player';
export const NOTE_PLAYER_FAILED: ScreenAudioNote = 'player-failed';
export const NOTE_WINDOWS_10: ScreenAudioNote = 'windows-10';

interface WindowsVersionAnswer {
  major?: unknown;
  build?: unknown;
}

export function isWindows11(version: unknown): boolean {
  const { major, build } = (version ?? {}) as WindowsVersionAnswer;
  if (typeof major !== 'number') return false;
  return major > 10 || (major === 10 && typeof build === 'number' && build >= 22000);
}

/** Display-capture options; members this Chromium does not know are passed through. */
export function displayCaptureOptions(windows11: boolean): DisplayMediaStreamOptions & Record<string, unknown> {
  return {
    video: { frameRate: { ideal: 15, max: 30 }, width: { max: 1920 } },
    audio: windows11 ? ({ restrictOwnAudio: true, suppressLocalAudioPlayback: true } as MediaTrackConstraints) : false,
    systemAudio: windows11 ? 'include' : 'exclude',
    windowAudio: 'system',
    selfBrowserSurface: 'exclude',
    surfaceSwitching: 'include',
  };
}

// Decision: a second start while the platform's picker of a first one is open does nothing.
const picking = new WeakSet<object>();

export async function startScreenShare(
  state: CallViewState,
  side: CallSideValues,
  deps: LocalMediaDeps,
): Promise<void> {
  const session = state.callSession;
  if (!session || state.screenStream || picking.has(state)) return;
  picking.add(state);
  state.screenAudioNote = null;
  let capture: MediaStream | null = null;
  let player: SystemAudioHandle | null = null;
  try {
    const windows11 = isWindows11(await deps.host.windowsVersion());
    try {
      capture = await deps.mediaDevices.getDisplayMedia(displayCaptureOptions(windows11));
    } catch (failure) {
      throw deviceFailure(failure, 'screen');
    }
    const stream = capture;
    let note: ScreenAudioNote = NOTE_WINDOWS_10;
    if (windows11) {
      const audio = stream.getAudioTracks()[0];
      const settings = (audio?.getSettings() ?? {}) as MediaTrackSettings & { restrictOwnAudio?: boolean };
      if (audio && settings.restrictOwnAudio === true) {
        note = NOTE_EXCLUSION_CONFIRMED;
      } else {
        if (audio) {
          stream.removeTrack(audio);
          audio.stop();
        }
        try {
          const handle = await deps.startSystemAudio();
          player = handle;
          const track = handle.stream.getAudioTracks()[0];
          if (track) stream.addTrack(track);
          note = NOTE_PLAYER;
        } catch {
          note = NOTE_PLAYER_FAILED;
        }
      }
    }
    // The call may have ended while the picker was open: then nothing of this share stays.
    if (state.callSession !== session) throw new ShareAbandoned();
    if (player) side.systemAudioHandle = player;
    state.screenAudioNote = note;
    state.screenStream = stream;
    await session.publish('screenshare', stream, 'screenshare');
    watchShareEnd(state, side, stream);
  } catch (failure) {
    await abandonShare(state, side, capture, player);
    // Closing the picker (a refusal) and a call that ended meanwhile are no failures.
    const refused = failure instanceof CallError && failure.kind === 'device-refused';
    if (!(failure instanceof ShareAbandoned) && !refused) throw failure;
  } finally {
    picking.delete(state);
  }
}

class ShareAbandoned extends Error {}

// A share that failed half-way releases its capture and player instead of leaving the
// screen captured (and the host's sound capture running) with nothing published.
async function abandonShare(
  state: CallViewState,
  side: CallSideValues,
  capture: MediaStream | null,
  player: SystemAudioHandle | null,
): Promise<void> {
  if (!capture) return;
  if (state.screenStream === capture) {
    state.screenStream = null;
    state.screenAudioNote = null;
    await state.callSession?.unpublish('screenshare');
  }
  for (const track of capture.getTracks()) track.stop();
  if (player) {
    if (side.systemAudioHandle === player) side.systemAudioHandle = null;
    await player.stop();
  }
}

/** The user stopped sharing through the platform's own control, or the surface went away. */
function watchShareEnd(state: CallViewState, side: CallSideValues, stream: MediaStream): void {
  const video = stream.getVideoTracks()[0];
  video?.addEventListener(
    'ended',
    () => {
      void state.callSession?.unpublish('screenshare');
      if (state.screenStream === stream) state.screenStream = null;
      for (const track of stream.getTracks()) if (track !== video) track.stop();
      const player = side.systemAudioHandle;
      side.systemAudioHandle = null;
      void player?.stop();
      state.screenAudioNote = null;
    },
    { once: true },
  );
}

export async function stopScreenShare(state: CallViewState, side: CallSideValues): Promise<void> {
  const stream = state.screenStream;
  state.screenStream = null;
  await state.callSession?.unpublish('screenshare');
  for (const track of stream?.getTracks() ?? []) track.stop();
  const player = side.systemAudioHandle;
  if (player) {
    side.systemAudioHandle = null;
    await player.stop();
  }
  state.screenAudioNote = null;
}
