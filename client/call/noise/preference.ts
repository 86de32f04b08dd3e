// Whether the microphone goes through noise suppression: on unless the user turned it off,
// remembered in local storage beside the device choices.
import { readStoredSwitch, saveStoredSwitch } from '../../service/storedSwitch';

export const NOISE_SUPPRESSION_STORAGE_KEY = 'tamsell.noiseSuppression';

export function readNoiseSuppression(storage: Pick<Storage, 'getItem'> | null): boolean {
  return readStoredSwitch(storage, NOISE_SUPPRESSION_STORAGE_KEY);
}

export function saveNoiseSuppression(storage: Pick<Storage, 'setItem'> | null, on: boolean): void {
  saveStoredSwitch(storage, NOISE_SUPPRESSION_STORAGE_KEY, on);
}
