// Choosing the keys of the global shortcuts: the host checks and binds them, the page keeps
// them. A refused key changes nothing; the refusal comes back as a ShortcutError the view words.
import {
  shortcutRefusal,
  type HostClient,
  type ShortcutAvailability,
  type ShortcutKeys,
  type ShortcutRefusal,
} from '../../host/host';
import { saveShortcutKeys } from './shortcut-keys';

export type ShortcutAction = keyof ShortcutKeys;

export interface ShortcutSettings {
  shortcuts: ShortcutKeys;
  /** What the host said of this session; null before it answered (or without a host). */
  shortcutAvailability: ShortcutAvailability | null;
}

/** A key the host refused, or a host that could not be asked ('host-failed'). */
export class ShortcutError extends Error {
  constructor(
    readonly kind: ShortcutRefusal | 'host-failed',
    readonly detail: string,
  ) {
    super(`shortcut refused (${kind}): ${detail}`);
    this.name = 'ShortcutError';
  }
}

/** Binds `code` (null: clears) to one action and keeps the pair once the host took it. */
export async function setShortcutKey(
  state: ShortcutSettings,
  host: HostClient,
  storage: Pick<Storage, 'setItem'> | null,
  action: ShortcutAction,
  code: string | null,
): Promise<void> {
  const next: ShortcutKeys = { ...state.shortcuts, [action]: code };
  let availability: ShortcutAvailability;
  try {
    availability = await host.setShortcuts(next);
  } catch (failure) {
    throw new ShortcutError(shortcutRefusal(failure) ?? 'host-failed', String(failure));
  }
  state.shortcuts = next;
  state.shortcutAvailability = availability;
  saveShortcutKeys(storage, next);
}

/**
 * Hands the kept keys to the host at start-up, which also tells whether this session allows
 * global keys. Keys the host refuses now (kept by an older version) are dropped.
 */
export async function registerShortcuts(
  state: ShortcutSettings,
  host: HostClient,
  storage: Pick<Storage, 'setItem'> | null,
): Promise<void> {
  if (!host.available) return;
  try {
    state.shortcutAvailability = await host.setShortcuts(state.shortcuts);
  } catch (failure) {
    console.warn('Stored shortcuts refused:', failure);
    state.shortcuts = { mute: null, pushToTalk: null };
    saveShortcutKeys(storage, state.shortcuts);
    state.shortcutAvailability = await host.setShortcuts(state.shortcuts).catch(() => null);
  }
}
