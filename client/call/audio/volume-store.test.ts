import { describe, expect, it } from 'vitest';
import { clampVolume, VOLUME_STORAGE_KEY, VolumeStore } from './volume-store';

class MemoryStorage {
  readonly items = new Map<string, string>();
  refuseWrites = false;
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    if (this.refuseWrites) throw new DOMException('Quota exceeded', 'QuotaExceededError');
    this.items.set(key, value);
  }
}

describe('clampVolume', () => {
  it.each([
    [0, 0],
    [57.4, 57],
    [200, 200],
    [250, 200],
    [-5, 0],
    [Number.NaN, 100],
    [Number.POSITIVE_INFINITY, 100],
    ['80', 100],
    [null, 100],
  ])('%s → %s', (input, kept) => {
    expect(clampVolume(input)).toBe(kept);
  });
});

describe('VolumeStore', () => {
  it('answers 100 % for someone never set', () => {
    expect(new VolumeStore(new MemoryStorage()).get('Аня')).toBe(100);
  });

  it('remembers each name apart, across a new store on the same storage', () => {
    const storage = new MemoryStorage();
    const store = new VolumeStore(storage);
    expect(store.set('Аня', 150)).toBe(150);
    expect(store.set('Боря', 0)).toBe(0);
    const later = new VolumeStore(storage);
    expect([later.get('Аня'), later.get('Боря'), later.get('Вера')]).toEqual([150, 0, 100]);
  });

  it('clamps what it is given and keeps the clamped value', () => {
    const storage = new MemoryStorage();
    const store = new VolumeStore(storage);
    expect(store.set('Аня', 500)).toBe(200);
    expect(new VolumeStore(storage).get('Аня')).toBe(200);
  });

  it('drops a name set back to 100 % from the saved map', () => {
    const storage = new MemoryStorage();
    const store = new VolumeStore(storage);
    store.set('Аня', 40);
    store.set('Аня', 100);
    expect(JSON.parse(storage.getItem(VOLUME_STORAGE_KEY) ?? '')).toEqual({});
  });

  it.each([
    ['broken JSON', '{"Аня": 4'],
    ['an array', '[1,2]'],
    ['null', 'null'],
  ])('starts empty from a saved value that is %s', (_what, saved) => {
    const storage = new MemoryStorage();
    storage.items.set(VOLUME_STORAGE_KEY, saved);
    expect(new VolumeStore(storage).get('Аня')).toBe(100);
  });

  it('clamps saved values that someone edited by hand', () => {
    const storage = new MemoryStorage();
    storage.items.set(VOLUME_STORAGE_KEY, JSON.stringify({ Аня: 900, Боря: 'громко', Вера: -3 }));
    const store = new VolumeStore(storage);
    expect([store.get('Аня'), store.get('Боря'), store.get('Вера')]).toEqual([200, 100, 0]);
  });

  it('keeps values for the run when storage refuses writes or is missing', () => {
    const storage = new MemoryStorage();
    storage.refuseWrites = true;
    const refused = new VolumeStore(storage);
    expect(refused.set('Аня', 30)).toBe(30);
    expect(refused.get('Аня')).toBe(30);
    const none = new VolumeStore(null);
    none.set('Аня', 70);
    expect(none.get('Аня')).toBe(70);
  });
});
