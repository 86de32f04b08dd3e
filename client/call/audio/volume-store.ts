// Per-person playback volume, 0 to 200 %, remembered by the person's name in local storage.
// One key holds every name, so a friend keeps the volume they were given in every room and
// every later call. The storage may be missing or refuse writes (private mode, quota): the
// values then live for the run only.

export const VOLUME_STORAGE_KEY = 'tamsell.volumes';
export const DEFAULT_VOLUME = 100;
export const MAX_VOLUME = 200;

export type VolumeStorage = Pick<Storage, 'getItem' | 'setItem'>;

/** A percentage brought into 0..200 and to a whole number; anything unreadable is 100. */
export function clampVolume(percent: unknown): number {
  if (typeof percent !== 'number' || !Number.isFinite(percent)) return DEFAULT_VOLUME;
  return Math.min(MAX_VOLUME, Math.max(0, Math.round(percent)));
}

export class VolumeStore {
  private readonly volumes = new Map<string, number>();

  constructor(private readonly storage: VolumeStorage | null) {
    for (const [name, percent] of Object.entries(this.readSaved())) {
      this.volumes.set(name, clampVolume(percent));
    }
  }

  get(name: string): number {
    return this.volumes.get(name) ?? DEFAULT_VOLUME;
  }

  /** Sets and remembers one person's volume; answers the value actually kept. */
  set(name: string, percent: number): number {
    const kept = clampVolume(percent);
    // The default is not stored, so the saved map only holds the people someone changed.
    if (kept === DEFAULT_VOLUME) this.volumes.delete(name);
    else this.volumes.set(name, kept);
    this.save();
    return kept;
  }

  private readSaved(): Record<string, unknown> {
    try {
      const parsed: unknown = JSON.parse(this.storage?.getItem(VOLUME_STORAGE_KEY) ?? '{}');
      return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)
        ? (parsed as Record<string, unknown>)
        : {};
    } catch {
      return {};
    }
  }

  private save(): void {
    try {
      this.storage?.setItem(VOLUME_STORAGE_KEY, JSON.stringify(Object.fromEntries(this.volumes)));
    } catch {
      // A refused write keeps the value for this run.
    }
  }
}
