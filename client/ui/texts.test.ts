import { describe, expect, it, vi } from 'vitest';
import { CallError, deviceFailure } from '../call';
import { ServiceError } from '../service/errors';
import {
  describeError,
  deviceSwitchText,
  GENERIC_ERROR_TEXT,
  leftOutText,
  namesText,
  PRESENCE_TEXTS,
  RECONNECT_TEXTS,
  SERVICE_TEXTS,
} from './texts';

const domError = (name: string, message: string) => Object.assign(new Error(message), { name });
// Latin letters are allowed only in names the user chose; no text here has any.
const LATIN = /[A-Za-z]/;

describe('describeError', () => {
  it.each([
    // The service's own text is Russian and written for the user: shown as it is.
    {
      failure: new ServiceError('service-said', '/rooms: 409', 409, 'Такая комната уже есть'),
      text: 'Такая комната уже есть',
    },
    { failure: new ServiceError('refused', '/invitations: 403', 403, 'Только владелец'), text: 'Только владелец' },
    { failure: new ServiceError('network', '/rooms: Failed to fetch'), text: SERVICE_TEXTS.network },
    { failure: new ServiceError('refused', 'refresh: 401'), text: SERVICE_TEXTS.refused },
    { failure: new ServiceError('rate-limited', '/rooms: 429', 429), text: SERVICE_TEXTS['rate-limited'] },
    { failure: new ServiceError('server', '/rooms: 502', 502), text: SERVICE_TEXTS.server },
    { failure: new ServiceError('service-said', '/rooms: 400', 400), text: GENERIC_ERROR_TEXT },
    {
      failure: new CallError('credentials-refused', 'answered 403'),
      text: 'Доступ к комнате закрыт. Звонок завершён.',
    },
    { failure: new CallError('kicked', 'хватит'), text: 'Вас исключили из звонка.' },
    {
      failure: new CallError('redirected', 'to wss://x'),
      text: 'Сервер звонка перенаправил вход на другой адрес. Звонок завершён.',
    },
    {
      failure: deviceFailure(domError('NotFoundError', 'Requested device not found'), 'camera'),
      text: 'Камера не найдена.',
    },
    {
      failure: deviceFailure(domError('NotFoundError', 'Requested device not found'), 'microphone'),
      text: 'Микрофон не найден.',
    },
    {
      failure: deviceFailure(domError('NotReadableError', 'Could not start video source'), 'camera'),
      text: 'Камера занята другой программой или не запускается.',
    },
    {
      failure: deviceFailure(domError('NotAllowedError', 'Permission denied'), 'microphone'),
      text: 'Нет доступа к микрофону: доступ запрещён в системе.',
    },
    { failure: deviceFailure(domError('OverconstrainedError', ''), 'camera'), text: 'Камера не найдена.' },
    {
      failure: deviceFailure(domError('AbortError', 'Starting videoinput failed'), 'camera'),
      text: 'Камера занята другой программой или не запускается.',
    },
    {
      failure: deviceFailure(domError('NotReadableError', 'Could not start'), 'screen'),
      text: 'Не удалось начать показ экрана.',
    },
    { failure: deviceFailure('x', 'microphone'), text: 'Микрофон не работает.' },
    // Untyped browser failures by name; anything else is the general text.
    {
      failure: domError('NotAllowedError', 'Permission denied'),
      text: 'Нет доступа к устройству: доступ запрещён в системе.',
    },
    {
      failure: domError('NotReadableError', 'Could not start audio source'),
      text: 'Устройство занято другой программой или не запускается.',
    },
    { failure: new TypeError('Failed to fetch'), text: GENERIC_ERROR_TEXT },
    { failure: new Error('The authorisation server said 403 Forbidden'), text: GENERIC_ERROR_TEXT },
    { failure: 'Access is denied.', text: GENERIC_ERROR_TEXT },
    { failure: undefined, text: GENERIC_ERROR_TEXT },
    { failure: domError('toString', 'a name that is an object member'), text: GENERIC_ERROR_TEXT },
  ])('$failure.name $failure.kind → $text', ({ failure, text }) => {
    const log = vi.fn();
    expect(describeError(failure, log)).toBe(text);
    // The English detail goes to the log, once, with an English prefix.
    expect(log).toHaveBeenCalledTimes(1);
    expect(String(log.mock.calls[0]?.[0])).toMatch(/^[A-Z][a-z]+ ?[a-z]*:?/);
  });

  it('every text of every known kind is Russian', () => {
    const kinds = [
      ...(['network', 'refused', 'rate-limited', 'server', 'service-said', 'unhealthy', 'signed-out'] as const).map(
        (kind) => new ServiceError(kind, 'detail'),
      ),
      ...(
        [
          'join-refused',
          'join-failed',
          'credentials-refused',
          'kicked',
          'redirected',
          'no-connection',
          'stream-closed',
        ] as const
      ).map((kind) => new CallError(kind, 'detail')),
      ...(['device-missing', 'device-busy', 'device-refused', 'device-failed'] as const).flatMap((kind) =>
        (['microphone', 'camera', 'screen'] as const).map((device) => new CallError(kind, 'detail', device)),
      ),
    ];
    const texts = [
      ...kinds.map((failure) => describeError(failure, () => undefined)),
      ...Object.values(RECONNECT_TEXTS),
    ];
    for (const text of texts) {
      expect(text).not.toMatch(LATIN);
      expect(text.length).toBeGreaterThan(5);
    }
  });
});

describe('texts the screens show word for word', () => {
  it.each([
    { failure: new CallError('join-refused', 'not authorised'), text: 'Сервер отказал во входе' },
    { failure: new CallError('join-failed', 'the socket closed'), text: 'Не удалось войти в комнату' },
    { failure: new CallError('no-connection', 'chat without a call'), text: 'Нет соединения с комнатой' },
    { failure: new CallError('stream-closed', 'the call ended meanwhile'), text: 'Локальный поток уже закрыт.' },
  ])('$failure.kind → "$text"', ({ failure, text }) => {
    expect(describeError(failure, () => undefined)).toBe(text);
  });

  it.each([
    {
      kind: 'audioinput' as const,
      failure: new CallError('device-missing', 'gone', 'microphone'),
      text: 'Не удалось переключить микрофон: Микрофон не найден.',
    },
    {
      kind: 'videoinput' as const,
      failure: new CallError('stream-closed', 'the call ended meanwhile'),
      text: 'Не удалось переключить камеру: Локальный поток уже закрыт.',
    },
  ])('a failed switch of the $kind: "$text"', ({ kind, failure, text }) => {
    expect(deviceSwitchText(kind, failure, () => undefined)).toBe(text);
  });
});

describe('leftOutText', () => {
  it.each([
    { left: [], text: '' },
    { left: [new CallError('device-missing', 'none', 'camera')], text: 'Камера не найдена.' },
    {
      left: [new CallError('device-refused', 'denied', 'microphone'), new CallError('device-busy', 'held', 'camera')],
      text: 'Нет доступа к микрофону: доступ запрещён в системе. Камера занята другой программой или не запускается.',
    },
  ])('names each device left out: "$text"', ({ left, text }) => {
    expect(leftOutText(left, () => undefined)).toBe(text);
  });
});

describe('presence texts', () => {
  it.each([
    [[], ''],
    [['Аня'], 'Аня'],
    [['Аня', 'Боря'], 'Аня и Боря'],
    [['Аня', 'Боря', 'Вера'], 'Аня, Боря и Вера'],
  ])('names %j read as "%s"', (names, text) => {
    expect(namesText(names)).toBe(text);
  });

  it('says since when a call goes on, with the date when it began on another day', () => {
    const now = new Date(2026, 11, 18, 9, 30);
    const at = (day: number, hours: number, minutes: number) =>
      new Date(2026, 11, day, hours, minutes).getTime() / 1000;
    expect(PRESENCE_TEXTS.since(at(18, 8, 5), now)).toBe('идёт с 08:05');
    expect(PRESENCE_TEXTS.since(at(17, 23, 59), now)).toBe('идёт с 17.12 23:59');
  });
});
