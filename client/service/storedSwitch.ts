// A user's on/off switch kept in local storage: on unless the user turned it off. A storage
// that is missing or refuses (private mode, quota) leaves the switch on and keeps a change for
// this run only.

/** Only an explicit "off" turns it off, so an unreadable value keeps the default. */
export function readStoredSwitch(storage: Pick<Storage, 'getItem'> | null, key: string): boolean {
  try {
    return storage?.getItem(key) !== 'off';
  } catch {
    return true;
  }
}

export function saveStoredSwitch(storage: Pick<Storage, 'setItem'> | null, key: string, on: boolean): void {
  try {
    storage?.setItem(key, on ? 'on' : 'off');
  } catch {
    // A refused write keeps the choice for this run.
  }
}
