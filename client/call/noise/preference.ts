// Whether the microphone goes through noise suppression: on unless the user turned it off,
// remembered in local storage beside the device choices. A storage that is missing or
// refuses (private mode, quota) leaves the switch on and keeps a change for this run only.

export const NOISE_SUPPRESSION_STORAGE_KEY = 'tamsell.noiseSuppression';

/** Only an explicit "off" turns it off, so an unreadable value keeps the default. */
export function readNoiseSuppression(storage: Pick<Storage, 'getItem'> | null): boolean {
  try {
    return storage?.getItem(NOISE_SUPPRESSION_STORAGE_KEY) !== 'off';
  } catch {
    return true;
  }
}

export function saveNoiseSuppression(storage: Pick<Storage, 'setItem'> | null, on: boolean): void {
  try {
    storage?.setItem(NOISE_SUPPRESSION_STORAGE_KEY, on ? 'on' : 'off');
  } catch {
    // A refused write keeps the choice for this run.
  }
}
