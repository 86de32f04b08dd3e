// The two user operations that make and end a call on the application view's state.
import { describeError } from './describe-error';
import { callCaptureConstraints, refreshDevices } from './media/devices';
import type { CallSideValues, CallViewState, LocalMediaDeps } from './media/local-media-ports';
import { outgoingCapture, stopMicrophone } from './media/microphone';
import { stopScreenShare } from './media/screen-share';
import type { CallSession, CallSessionCallbacks, CallStatus } from './session/call-session';
import type { Participant } from './session/remote-media';
import { CONNECTING_TEXT } from './session/texts';

export interface RoomRef {
  id: string | number;
}

export interface JoinState<R extends RoomRef = RoomRef> extends CallViewState {
  selectedRoom: R | null;
  busy: boolean;
  callStatus: CallStatus;
  callStatusText: string;
  participants: Participant[];
  readonly inCall: boolean;
}

export interface JoinDeps extends LocalMediaDeps {
  createSession(callbacks: CallSessionCallbacks): CallSession;
}

export async function joinRoom<R extends RoomRef>(
  state: JoinState<R>,
  side: CallSideValues,
  deps: JoinDeps,
  room: R,
): Promise<void> {
  if (state.inCall || state.busy) return;
  state.busy = true;
  state.errorText = '';
  state.selectedRoom = room;
  const session = deps.createSession({
    onStatus: (status, text) => {
      // Reports of a session the view has already dropped change nothing.
      if (state.callSession !== session) return;
      state.callStatus = status;
      state.callStatusText = text ?? '';
      if (status === 'ended' && text !== undefined) {
        state.errorText = text;
        // The session ended itself (the server refused the join, or the join request
        // failed): release the camera, microphone and any share as a leave would.
        void leaveCall(state, side);
      }
    },
    onParticipants: (list) => {
      if (state.callSession === session) state.participants = list;
    },
  });
  state.callSession = session;
  state.callStatus = 'reconnecting';
  state.callStatusText = CONNECTING_TEXT;
  let captured: MediaStream | null = null;
  // Still this join's call: a leave, or the session's own end, may come in any wait.
  const current = () => state.callSession === session;
  try {
    await session.connect(room.id);
    if (!current()) return;
    captured = await deps.mediaDevices.getUserMedia(callCaptureConstraints(state));
    if (!current()) {
      for (const track of captured.getTracks()) track.stop();
      return;
    }
    const outgoing = await outgoingCapture(captured, state, side, deps);
    if (!current()) {
      stopMicrophone(side);
      for (const track of captured.getTracks()) track.stop();
      return;
    }
    state.localStream = outgoing;
    for (const track of outgoing.getVideoTracks()) track.enabled = state.cameraEnabled;
    await session.publish('camera', outgoing, 'camera');
    await refreshDevices(state, deps);
  } catch (failure) {
    if (current()) {
      state.errorText = describeError(failure);
      stopMicrophone(side);
      for (const track of captured?.getTracks() ?? []) track.stop();
      await session.leave();
      state.callSession = null;
      state.localStream = null;
      state.callStatus = 'ended';
    } else {
      for (const track of captured?.getTracks() ?? []) track.stop();
    }
  } finally {
    state.busy = false;
  }
}

/** Outside a call it only resets the call state, so it may run unconditionally. */
export async function leaveCall(state: JoinState<RoomRef>, side: CallSideValues): Promise<void> {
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
  state.callStatus = 'ended';
  // The session's own "ended" report is not heard any more (see above): its empty text.
  state.callStatusText = '';
}
