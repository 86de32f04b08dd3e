import { describe, expect, it } from 'vitest';
import { createAppState } from './appState';
import { canChooseOutput, devicesOfKind, inDialog, OUTPUT_STORAGE_KEY, selectOutput } from './viewActions';

describe('the sound output choice', () => {
  it.each([
    ['a storage that keeps it', 'ok', 'h1'],
    ['no storage', 'none', undefined],
    ['a storage that refuses writes', 'refuses', undefined],
  ] as const)('with %s, the choice holds for the run', (_name, kind, stored) => {
    const state = createAppState(null);
    const items = new Map<string, string>();
    const storage =
      kind === 'none'
        ? null
        : {
            setItem(key: string, value: string) {
              if (kind === 'refuses') throw new DOMException('full', 'QuotaExceededError');
              items.set(key, value);
            },
          };
    selectOutput(state, 'h1', storage);
    expect(state.outputDeviceId).toBe('h1');
    expect(items.get(OUTPUT_STORAGE_KEY)).toBe(stored);
  });

  it.each([
    ['media elements with setSinkId', { setSinkId() {} }, true],
    ['media elements without it', {}, false],
    ['no media elements at all', undefined, false],
  ])('%s: choosable %s', (_name, prototype, choosable) => {
    expect(canChooseOutput(prototype)).toBe(choosable);
  });

  it("lists one kind, without Chromium's aliases of the default", () => {
    const devices = [
      { deviceId: 'default', kind: 'audiooutput' },
      { deviceId: 'communications', kind: 'audiooutput' },
      { deviceId: 's1', kind: 'audiooutput' },
      { deviceId: 'default', kind: 'audioinput' },
      { deviceId: 'm1', kind: 'audioinput' },
    ];
    expect(devicesOfKind(devices, 'audiooutput').map((device) => device.deviceId)).toEqual(['s1']);
    expect(devicesOfKind(devices, 'audioinput').map((device) => device.deviceId)).toEqual(['m1']);
  });
});

describe('an action inside a dialog', () => {
  it.each([
    ['succeeds', async () => {}, '', false],
    [
      'reports a failure through the banner text',
      async (text: (value: string) => void) => text('Нет прав'),
      'Нет прав',
      false,
    ],
    [
      'reports it and then throws',
      async (text: (value: string) => void) => {
        text('Сбой');
        throw new Error('later');
      },
      'Сбой',
      true,
    ],
  ] as const)('that %s leaves the banner empty and the failure in the dialog', async (_name, action, shown, throws) => {
    const state = createAppState(null);
    state.errorText = 'старый текст';
    state.dialogErrorText = 'прошлая ошибка';
    const run = inDialog(state, () => action((value) => (state.errorText = value)));
    // The old failure is gone as soon as the new try begins.
    expect(state.dialogErrorText).toBe('');
    if (throws) await expect(run).rejects.toThrow('later');
    else await run;
    expect(state.errorText).toBe('');
    expect(state.dialogErrorText).toBe(shown);
  });
});
