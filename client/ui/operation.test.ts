import { describe, expect, it, vi } from 'vitest';
import { ServiceError } from '../service/errors';
import { Notices, NOTICE_MS } from './notice';
import { runOperation, type OperationOptions } from './operation';
import { SERVICE_TEXTS } from './texts';

const state = () => ({ busy: false, errorText: 'old banner', dialogErrorText: 'old dialog' });

describe('runOperation', () => {
  it.each([
    { options: {}, field: 'errorText', other: 'dialogErrorText', busy: true },
    { options: { errorTo: 'dialogErrorText' }, field: 'dialogErrorText', other: 'errorText', busy: true },
    { options: { busy: false }, field: 'errorText', other: 'dialogErrorText', busy: false },
  ] as { options: OperationOptions; field: 'errorText' | 'dialogErrorText'; other: string; busy: boolean }[])(
    'with $options: busy $busy while it runs, the failure in $field only',
    async ({ options, field, other, busy }) => {
      const s = state();
      const before = (s as Record<string, unknown>)[other];
      let seen: [boolean, string] | null = null;
      const outcome = await runOperation(
        s,
        async () => {
          seen = [s.busy, s[field]];
          throw new ServiceError('network', '/rooms: Failed to fetch');
        },
        options,
      );
      expect(outcome).toBeUndefined();
      expect(seen).toEqual([busy, '']);
      expect(s[field]).toBe(SERVICE_TEXTS.network);
      expect((s as Record<string, unknown>)[other]).toBe(before);
      expect(s.busy).toBe(false);
    },
  );

  it('hands back the result of a success and leaves the field empty', async () => {
    const s = state();
    await expect(runOperation(s, async () => 42)).resolves.toBe(42);
    expect([s.errorText, s.busy]).toEqual(['', false]);
  });

  it('a failure that no longer concerns the screen is not shown', async () => {
    const s = state();
    await runOperation(s, () => Promise.reject(new Error('late')), { relevant: () => false });
    expect([s.errorText, s.busy]).toEqual(['', false]);
  });
});

describe('Notices', () => {
  it('shows a notice for NOTICE_MS; a newer one replaces it with a time of its own', () => {
    vi.useFakeTimers();
    try {
      const s = { noticeText: '' };
      const notices = new Notices(s);
      notices.show('Камера не найдена.');
      vi.advanceTimersByTime(NOTICE_MS - 1000);
      notices.show('Сервер звонка предупреждает о неполадке.');
      vi.advanceTimersByTime(NOTICE_MS - 1);
      expect(s.noticeText).toBe('Сервер звонка предупреждает о неполадке.');
      vi.advanceTimersByTime(1);
      expect(s.noticeText).toBe('');
      notices.show('');
      expect(vi.getTimerCount()).toBe(0);
      notices.show('x');
      notices.cancel();
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a notice someone else replaced is left alone when its time is up', () => {
    vi.useFakeTimers();
    try {
      const s = { noticeText: '' };
      new Notices(s).show('первый');
      s.noticeText = 'другой';
      vi.advanceTimersByTime(NOTICE_MS);
      expect(s.noticeText).toBe('другой');
    } finally {
      vi.useRealTimers();
    }
  });
});
