// The two operations that make and end a call, on the call's part of the application
// view's state. Failures are CallErrors; words and the busy flag are the view's business.
import { addChatLine, clearChat, type ChatState } from './chat/chat-log';
import { refreshDevices } from './media/devices';
import { captureWhatExists } from './media/capture';
import type { CallSideValues, CallViewState, LocalMediaDeps } from './media/local-media-ports';
import { outgoingCapture, stopMicrophone } from './media/microphone';
import { stopScreenShare } from './media/screen-share';
import type { CallError, ReconnectReason, ServerNotice } from './outcome';
import type { PresenceReport } from './presence/presence-report';
import type { CallSession, CallSessionCallbacks, CallStatus } from './session/call-session';
import type { Participant } from './session/remote-media';

export interface RoomRef {
  id: string | number;
}

export interface JoinState extends CallViewState, ChatState {
  callStatus: CallStatus;
  /** Why the call is (re)connecting; null while connected or ended. */
  callStatusReason: ReconnectReason | null;
  participants: Participant[];
  readonly inCall: boolean;
}

export interface JoinDeps extends LocalMediaDeps {
  createSession(callbacks: CallSessionCallbacks): CallSession;
  /** Tells the service who is in which call while this page is in one. */
  presence: PresenceReport;
}

/** What a leave ends beside the call itself. */
export type PresenceEnd = Pick<PresenceReport, 'leave'>;

/** What a call tells the view after the join: its own end, and the server's words. */
export interface CallReports {
  /** The call ended by itself (a refusal, a kick, a redirect); the devices are released. */
  ended(reason: CallError): void;
  notice(notice: ServerNotice): void;
}

/** What the join could not take: the devices left out, each with why. */
export interface JoinOutcome {
  left: CallError[];
}

/**
 * Joins the room. Resolves once the call runs (the devices that could not be had are in
 * the outcome, and the call goes on without them), rejects with the failure when the call
 * could not start; resolves with nothing left out when a leave came first.
 */
export async function joinRoom(
  state: JoinState,
  side: CallSideValues,
  deps: JoinDeps,
  room: RoomRef,
  reports: CallReports,
): Promise<JoinOutcome> {
  if (state.inCall || state.callSession) return { left: [] };
  const session = deps.createSession({
    onStatus: (status, reason) => {
      // Reports of a session the view has already dropped change nothing.
      if (state.callSession !== session) return;
      state.callStatus = status;
      state.callStatusReason = typeof reason === 'string' ? reason : null;
      if (status === 'ended' && reason !== undefined && typeof reason !== 'string') {
        // The session ended itself: release the camera, microphone and any share as a
        // leave would, then say why.
        // The service hears of the end in its own time: why the call ended is not held back
        // by that request.
        void deps.presence.leave();
        void endCallHere(state, side).then(() => reports.ended(reason));
      }
    },
    onParticipants: (list) => {
      if (state.callSession === session) state.participants = list;
    },
    onNotice: (notice) => {
      if (state.callSession === session) reports.notice(notice);
    },
    onChat: (message) => {
      if (state.callSession === session) addChatLine(state, message, session.id, Date.now());
    },
  });
  clearChat(state);
  state.callSession = session;
  state.callStatus = 'reconnecting';
  state.callStatusReason = 'connecting';
  let captured: MediaStream | null = null;
  // Still this join's call: a leave, or the session's own end, may come in any wait.
  const current = () => state.callSession === session;
  const release = () => {
    for (const track of captured?.getTracks() ?? []) track.stop();
  };
  // Decision: the devices start while the credentials are asked for and the connection
  // opens: both wait on something else (the camera's start, the service), and the first
  // offer waits for the join anyway. A join that fails or is left meanwhile releases what
  // the capture brings when it comes (the camera may light up for that moment); a refused
  // credentials request is told before a capture failure, as when one followed the other.
  const media = prepareMedia();
  // Read below, or dropped with the join that failed first.
  media.catch(() => undefined);
  try {
    await session.connect(room.id);
    if (!current()) return { left: [] };
    // In the call from here on for everyone who looks at the room, even while the devices
    // still start.
    deps.presence.enter(room.id);
    const prepared = await media;
    if (!prepared) return { left: [] };
    const { outgoing, left } = prepared;
    // What is really sent: a device that could not be had is off, and shows so.
    const hasAudio = outgoing.getAudioTracks().length > 0;
    const hasVideo = outgoing.getVideoTracks().length > 0;
    side.forcedOff = { microphone: !hasAudio && state.micEnabled, camera: !hasVideo && state.cameraEnabled };
    if (!hasAudio) state.micEnabled = false;
    state.cameraEnabled = hasVideo;
    state.localStream = outgoing;
    session.setOwnState({ camera: hasVideo, microphone: state.micEnabled });
    await session.publish('camera', outgoing, 'camera');
    await refreshDevices(state, deps);
    return { left };
  } catch (failure) {
    if (current()) {
      stopMicrophone(side);
      release();
      state.callSession = null;
      await Promise.all([session.leave(), deps.presence.leave()]);
      state.localStream = null;
      state.callStatus = 'ended';
      state.callStatusReason = null;
      restoreForcedOff(state, side);
      throw failure;
    }
    release();
    return { left: [] };
  }

  // The capture and the stream to send; null (with everything released) when the join
  // was given up while the devices were starting.
  async function prepareMedia(): Promise<{ outgoing: MediaStream; left: CallError[] } | null> {
    const capture = await captureWhatExists(state, deps.mediaDevices, deps.microphone.createMediaStream);
    captured = capture.stream;
    if (!current()) {
      release();
      return null;
    }
    const outgoing = await outgoingCapture(captured ?? deps.microphone.createMediaStream([]), state, side, deps);
    if (!current()) {
      stopMicrophone(side);
      release();
      return null;
    }
    return { outgoing, left: capture.left };
  }
}

/**
 * Outside a call it only resets the call state, so it may run unconditionally. The own
 * presence ends with the call: the call state is ended at once, and the promise resolves once
 * the service was told too (within the reporter's wait limit), which an exit or a sign-out
 * waits for.
 */
export async function leaveCall(state: JoinState, side: CallSideValues, presence: PresenceEnd): Promise<void> {
  const presenceEnded = presence.leave();
  await endCallHere(state, side);
  await presenceEnded;
}

/** Releases the devices, leaves the conference and resets the call state. */
async function endCallHere(state: JoinState, side: CallSideValues): Promise<void> {
  await stopScreenShare(state, side);
  for (const track of state.localStream?.getTracks() ?? []) track.stop();
  state.localStream = null;
  stopMicrophone(side);
  const session = state.callSession;
  if (session) {
    // Dropped before leave reports, so its "ended" is not taken for an end of its own.
    state.callSession = null;
    await session.leave();
  }
  state.participants = [];
  clearChat(state);
  state.callStatus = 'ended';
  state.callStatusReason = null;
  restoreForcedOff(state, side);
}

// A device the last join could not have is off only for that call: the next join tries it
// again, as the user never switched it off.
function restoreForcedOff(state: CallViewState, side: CallSideValues): void {
  if (side.forcedOff.microphone) state.micEnabled = true;
  if (side.forcedOff.camera) state.cameraEnabled = true;
  side.forcedOff = { microphone: false, camera: false };
}
