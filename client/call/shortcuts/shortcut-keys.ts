// The keys of the global shortcuts, remembered in local storage beside the device choices and
// handed to the host at every start. A storage that is missing or refuses keeps them for this
// run only; anything unreadable there counts as no key.
import type { ShortcutKeys } from '../../host/host';

export const SHORTCUTS_STORAGE_KEY = 'tamsell.shortcuts';
export const NO_SHORTCUTS: ShortcutKeys = { mute: null, pushToTalk: null };

const keyOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

export function readShortcutKeys(storage: Pick<Storage, 'getItem'> | null): ShortcutKeys {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(SHORTCUTS_STORAGE_KEY) ?? 'null');
    if (parsed === null || typeof parsed !== 'object') return { ...NO_SHORTCUTS };
    const saved = parsed as Record<string, unknown>;
    return { mute: keyOrNull(saved['mute']), pushToTalk: keyOrNull(saved['pushToTalk']) };
  } catch {
    return { ...NO_SHORTCUTS };
  }
}

export function saveShortcutKeys(storage: Pick<Storage, 'setItem'> | null, keys: ShortcutKeys): void {
  try {
    storage?.setItem(SHORTCUTS_STORAGE_KEY, JSON.stringify({ mute: keys.mute, pushToTalk: keys.pushToTalk }));
  } catch {
    // A refused write keeps the keys for this run.
  }
}
