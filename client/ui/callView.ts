// What the call view derives from the store: who is who in the participant list, the count,
// the grid mode, the invite tile, and the labels, titles and looks of the controls.

import type { Participant } from '../call';
import type { AppState } from './state/appState';
import { CHAT_TEXTS, RECONNECT_TEXTS } from './texts';

type CallViewInputs = Pick<AppState, 'participants' | 'callSession' | 'callStatus' | 'callStatusReason'>;

/** The entries other than the own one, in list order. */
export function remoteParticipants(state: CallViewInputs): Participant[] {
  const ownId = state.callSession?.id ?? '';
  return state.participants.filter((participant) => participant.id !== ownId);
}

export function participantCount(state: CallViewInputs): number {
  if (state.participants.length > 0) return state.participants.length;
  return state.callStatus === 'connected' ? 1 : 0;
}

/** More than one entry: as many columns as fit. */
export function gridIsMany(state: CallViewInputs): boolean {
  return state.participants.length > 1;
}

export function inviteTileShown(state: CallViewInputs): boolean {
  return state.participants.length <= 1 && state.callStatus === 'connected';
}

export function callHeading(state: CallViewInputs): { reconnecting: boolean; title: string; line: string } {
  if (state.callStatus === 'reconnecting') {
    return {
      reconnecting: true,
      title: 'СВЯЗЬ ВОССТАНАВЛИВАЕТСЯ',
      line: RECONNECT_TEXTS[state.callStatusReason ?? 'restoring'],
    };
  }
  return { reconnecting: false, title: 'ВЫ В КОМНАТЕ', line: 'Вы в комнате' };
}

function videoIn(stream: MediaStream | null): boolean {
  return (stream?.getVideoTracks().length ?? 0) > 0;
}

function audioIn(stream: MediaStream | null): boolean {
  return (stream?.getAudioTracks().length ?? 0) > 0;
}

const SCREEN_LABEL = 'screenshare';

/**
 * The person's camera-and-microphone stream, which carries their voice. An engine that has
 * not filled in `camera` still names the shown stream by its label: only a stream that is not
 * the shared screen is the camera then.
 */
export function cameraOf(participant: Participant): MediaStream | null {
  if (participant.camera) return participant.camera;
  return participant.label === SCREEN_LABEL ? null : participant.stream;
}

/** The person's shared screen while they share one. */
export function screenOf(participant: Participant): MediaStream | null {
  if (participant.screen) return participant.screen;
  return participant.label === SCREEN_LABEL ? participant.stream : null;
}

/** The card shows the person's picture only when their camera sends one and is not switched off. */
export function showsCamera(participant: Participant): boolean {
  return !participant.cameraOff && videoIn(cameraOf(participant));
}

/** Whose voice can be played: someone whose camera stream holds a microphone track. */
export function hasVoice(participant: Participant): boolean {
  return audioIn(cameraOf(participant));
}

/** The remote people sharing a screen with video, shown large above the cards, in list order. */
export function sharedScreens(state: CallViewInputs): { participant: Participant; screen: MediaStream }[] {
  return remoteParticipants(state).flatMap((participant) => {
    const screen = screenOf(participant);
    return screen && videoIn(screen) ? [{ participant, screen }] : [];
  });
}

export type ControlLook = 'plain' | 'off' | 'sharing';

export interface ControlFace {
  label: string;
  title: string;
  look: ControlLook;
}

type ControlInputs = Pick<AppState, 'micEnabled' | 'cameraEnabled' | 'screenStream' | 'localStream' | 'callStatus'>;

/**
 * The call runs without a microphone (none found, busy or refused at the join; switching it off
 * keeps the track): the control then offers to try again rather than to switch a device that
 * is not there. Only
 * once connected, so the short wait for the capture at the join does not flash this face.
 */
function microphoneMissing(state: ControlInputs): boolean {
  return state.callStatus === 'connected' && (state.localStream?.getAudioTracks().length ?? 0) === 0;
}

export function microphoneControl(state: ControlInputs): ControlFace {
  if (microphoneMissing(state)) return { label: 'Выключен', title: 'Подключить микрофон к звонку', look: 'off' };
  return state.micEnabled
    ? { label: 'Микрофон', title: 'Выключить микрофон', look: 'plain' }
    : { label: 'Выключен', title: 'Включить микрофон', look: 'off' };
}

// A camera switched off leaves the call without a video track just as one that was missing at
// the join: both are turned on (captured anew) by the same press.
export function cameraControl(state: ControlInputs): ControlFace {
  return state.cameraEnabled
    ? { label: 'Камера', title: 'Выключить камеру', look: 'plain' }
    : { label: 'Камера', title: 'Включить камеру', look: 'off' };
}

export function screenControl(state: ControlInputs): ControlFace {
  return state.screenStream
    ? { label: 'Остановить показ', title: 'Остановить показ экрана', look: 'sharing' }
    : { label: 'Показать экран', title: 'Показать экран', look: 'plain' };
}

export const DEVICES_CONTROL: ControlFace = { label: 'Устройства', title: 'Выбрать устройства', look: 'plain' };

/** The chat button: violet while the panel is open, like a running share. */
export function chatControl(state: Pick<AppState, 'chatOpen'>): ControlFace {
  return state.chatOpen
    ? { label: CHAT_TEXTS.button, title: CHAT_TEXTS.hide, look: 'sharing' }
    : { label: CHAT_TEXTS.button, title: CHAT_TEXTS.open, look: 'plain' };
}
