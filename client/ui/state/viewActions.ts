// Small operations of the screens that the store's flows do not offer: the choice of the sound
// output, the short notice after a copy, and a dialog action whose failure is shown inside the
// dialog (next to what caused it) instead of in the banner hidden behind the backdrop.

import type { AppState } from './appState';

/** Where the chosen sound output is remembered, like the microphone and the camera. */
export const OUTPUT_STORAGE_KEY = 'tamsell.output';
export const COPIED_NOTICE_TEXT = 'Код скопирован. Отправьте его другу.';

/** Chromium ids that only repeat another entry ("Default - …", "Communications - …"). */
const ALIAS_DEVICE_IDS = new Set(['default', 'communications']);

/** Whether the page can send sound to a chosen output (media elements with setSinkId). */
export function canChooseOutput(media: object | undefined = globalThis.HTMLMediaElement?.prototype): boolean {
  return media !== undefined && 'setSinkId' in media;
}

/** Remembers the sound output; the call's sound follows the store's `outputDeviceId`. */
export function selectOutput(state: AppState, deviceId: string, storage: Pick<Storage, 'setItem'> | null): void {
  state.outputDeviceId = deviceId;
  try {
    storage?.setItem(OUTPUT_STORAGE_KEY, deviceId);
  } catch {
    // A storage that refuses writes keeps the choice for this run only.
  }
}

/**
 * The devices of one kind as the pickers list them: the aliases of the system's default are
 * left out, since the picker's own first entry "По умолчанию" already stands for it.
 */
export function devicesOfKind<T extends { deviceId: string; kind: string }>(devices: readonly T[], kind: string): T[] {
  return devices.filter((device) => device.kind === kind && !ALIAS_DEVICE_IDS.has(device.deviceId));
}

/**
 * Runs an action started inside an open dialog. The dialog's failure starts empty; a failure
 * the action reports through the banner's text is moved into the dialog, where the person
 * looking at the dialog can read it.
 */
export async function inDialog(state: AppState, action: () => unknown): Promise<void> {
  state.dialogErrorText = '';
  state.errorText = '';
  try {
    await action();
  } finally {
    if (state.errorText) {
      state.dialogErrorText = state.errorText;
      state.errorText = '';
    }
  }
}

/** The copy button: a failure shows beside it, a success as a short notice (which goes again). */
export async function copyWithNotice(
  state: AppState,
  copy: () => Promise<void>,
  notices: { show(text: string): void },
): Promise<void> {
  await inDialog(state, copy);
  if (!state.dialogErrorText) notices.show(COPIED_NOTICE_TEXT);
}
