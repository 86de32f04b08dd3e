// What the call view derives from the store: who is who in the participant list, the count,
// the grid mode, the invite tile, and the labels, titles and looks of the controls.

import type { Participant } from '../call';
import type { AppState } from './state/appState';
import { RECONNECT_TEXTS } from './texts';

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

/** A video view for a remote participant only when its stream holds a video track. */
export function hasVideo(participant: Participant): boolean {
  return (participant.stream?.getVideoTracks().length ?? 0) > 0;
}

/**
 * Whether a remote card shows a picture rather than the initial: a shared screen always,
 * a camera only while its owner has not switched it off (its track may still be there,
 * sending nothing, and would show black).
 */
export function showsPicture(participant: Participant): boolean {
  if (participant.screen) return participant.screen.getVideoTracks().length > 0;
  return !participant.cameraOff && hasVideo(participant);
}

export type ControlLook = 'plain' | 'off' | 'sharing';

export interface ControlFace {
  label: string;
  title: string;
  look: ControlLook;
}

type ControlInputs = Pick<AppState, 'micEnabled' | 'cameraEnabled' | 'screenStream'>;

export function microphoneControl(state: ControlInputs): ControlFace {
  return state.micEnabled
    ? { label: 'Микрофон', title: 'Выключить микрофон', look: 'plain' }
    : { label: 'Выключен', title: 'Включить микрофон', look: 'off' };
}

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
