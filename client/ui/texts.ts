// Every word the screens show for an outcome: the call engine, the service client and the
// browser report kinds, and this one table turns them into Russian. Anything it does not
// know gets the general text on screen and its English detail in the log.

import {
  CallError,
  type CallErrorKind,
  type DeviceRole,
  type ReconnectReason,
  type ScreenAudioNote,
  type ServerNotice,
  ShortcutError,
} from '../call';
import type { ShortcutUnavailableReason } from '../host/host';
import { ServiceError, type ServiceErrorKind } from '../service/errors';

export const GENERIC_ERROR_TEXT = 'Что-то пошло не так. Попробуйте ещё раз.';

export const RECONNECT_TEXTS: Record<ReconnectReason, string> = {
  connecting: 'Подключаемся…',
  restoring: 'Восстанавливаем связь…',
  offline: 'Интернет пропал. Восстанавливаем связь…',
};

export const SERVICE_TEXTS: Record<ServiceErrorKind, string> = {
  network: 'Не удалось связаться с сервером. Проверьте интернет и повторите попытку.',
  refused: 'Срок входа закончился. Введите новое приглашение.',
  'rate-limited': 'Слишком много запросов. Подождите немного и повторите попытку.',
  server: 'Сервер временно не отвечает. Повторите попытку позже.',
  'service-said': GENERIC_ERROR_TEXT,
  unhealthy: 'Сервер пока не отвечает.',
  'signed-out': 'Срок входа закончился. Введите новое приглашение.',
};

/** Why a key cannot be a global shortcut, and what the device dialog says of the session. */
export const SHORTCUT_TEXTS: Record<ShortcutError['kind'], string> = {
  modifier: 'Shift, Ctrl, Alt и Win нельзя назначить отдельно. Выберите другую клавишу.',
  reserved: 'Эта клавиша нужна для набора текста и работы с окнами. Выберите другую.',
  'same-key': 'Эта клавиша уже назначена на другое действие.',
  'unknown-key': 'Эту клавишу нельзя назначить. Выберите другую.',
  'host-failed': 'Не удалось назначить клавишу. Попробуйте ещё раз.',
};

export const SHORTCUT_UNAVAILABLE_TEXTS: Record<ShortcutUnavailableReason, string> = {
  wayland: 'В этом сеансе (Wayland) программа не может слышать клавиши из других программ.',
  'no-display': 'В этом сеансе программа не может слышать клавиши из других программ.',
  'no-input-extension': 'В этом сеансе программа не может слышать клавиши из других программ.',
  failed: 'Не удалось начать слушать клавиши из других программ.',
};

/** The call's own failures and endings. Device kinds are worded per device below. */
export const CALL_TEXTS: Record<Exclude<CallErrorKind, `device-${string}`>, string> = {
  'join-refused': 'Сервер отказал во входе',
  'join-failed': 'Не удалось войти в комнату',
  'credentials-refused': 'Доступ к комнате закрыт. Звонок завершён.',
  kicked: 'Вас исключили из звонка.',
  redirected: 'Сервер звонка перенаправил вход на другой адрес. Звонок завершён.',
  'no-connection': 'Нет соединения с комнатой',
  'stream-closed': 'Локальный поток уже закрыт.',
  'chat-too-long': 'Сообщение слишком длинное: не больше 2000 знаков.',
};

const DEVICE_NAMES: Record<DeviceRole, { nominative: string; genitive: string }> = {
  microphone: { nominative: 'Микрофон', genitive: 'микрофону' },
  camera: { nominative: 'Камера', genitive: 'камере' },
  screen: { nominative: 'Показ экрана', genitive: 'экрану' },
};

/** A device failure in words, naming the device. */
export function deviceText(kind: CallErrorKind, device: DeviceRole): string {
  const names = DEVICE_NAMES[device];
  switch (kind) {
    case 'device-missing':
      return device === 'screen'
        ? 'Показ экрана недоступен.'
        : `${names.nominative} не найден${device === 'camera' ? 'а' : ''}.`;
    case 'device-busy':
      return device === 'screen'
        ? 'Не удалось начать показ экрана.'
        : `${names.nominative} занят${device === 'camera' ? 'а' : ''} другой программой или не запускается.`;
    case 'device-refused':
      return `Нет доступа к ${names.genitive}: доступ запрещён в системе.`;
    default:
      return device === 'screen' ? 'Не удалось начать показ экрана.' : `${names.nominative} не работает.`;
  }
}

/**
 * Browser failures by DOMException name, for a failure that reached the view without being
 * typed (a device in general).
 */
export const BROWSER_TEXTS: Record<string, string> = {
  NotFoundError: 'Устройство не найдено.',
  OverconstrainedError: 'Выбранное устройство не найдено.',
  NotAllowedError: 'Нет доступа к устройству: доступ запрещён в системе.',
  SecurityError: 'Нет доступа к устройству: доступ запрещён в системе.',
  NotReadableError: 'Устройство занято другой программой или не запускается.',
  AbortError: 'Устройство не запустилось.',
};

/** How a screen share carries the computer's sound, shown under the call while it runs. */
export const SCREEN_AUDIO_TEXTS: Record<ScreenAudioNote, string> = {
  'exclusion-confirmed': 'Системный звук передаётся с исключением звуков Tamsell.',
  player: 'Системный звук захватывается Windows с исключением Tamsell.',
  'player-failed': 'Не удалось включить системный звук. Показ экрана продолжится без него.',
  'windows-10': 'В Windows 10 системный звук при показе экрана не передаётся.',
};

/** What the server's warnings and errors during a call show, with its own words in the log. */
export const NOTICE_TEXTS: Record<ServerNotice['kind'], string> = {
  warning: 'Сервер звонка предупреждает о неполадке.',
  error: 'Сервер звонка сообщил об ошибке.',
};

/** The chat panel of a call. */
export const CHAT_TEXTS = {
  title: 'Чат звонка',
  button: 'Чат',
  open: 'Открыть чат',
  hide: 'Скрыть чат',
  close: 'Закрыть чат',
  empty: 'Сообщений пока нет. Переписка видна только участникам звонка и исчезнет, когда он закончится.',
  placeholder: 'Написать сообщение…',
  send: 'Отправить',
  you: 'Вы',
  someone: 'Участник',
  toYouOnly: 'лично вам',
  unread: (count: number) => `Непрочитанных сообщений: ${count}`,
  linkNotOpened: 'Не удалось открыть ссылку в браузере.',
} as const;

/** Devices the platform does not name yet (before any permission), by kind. */
export const DEVICE_LABELS: Readonly<Record<string, string>> = {
  audioinput: 'Микрофон',
  videoinput: 'Камера',
  audiooutput: 'Динамики',
};

export const NOT_SAVED_TEXT =
  'Не удалось сохранить вход на этом компьютере: при следующем запуске понадобится приглашение.';
export const SIGN_OUT_NOT_CLEARED_TEXT =
  'Не удалось удалить сохранённый вход с этого компьютера. При следующем запуске он может восстановиться.';
export const SESSION_REFUSED_TEXT = 'Вход больше не действует. Введите новое приглашение.';
export const RESTORE_LATER_TEXT =
  'Сервер пока недоступен. Вход восстановится сам, как только сервер ответит, — приглашение вводить не нужно.';

type Log = (...parts: unknown[]) => void;
const warn: Log = (...parts) => console.warn(...parts);

/**
 * The text a failure shows. The service's own error text (Russian, written for the user)
 * is shown as it is; every known kind has its text; anything else is the general text.
 * The English detail always goes to the log.
 */
export function describeError(failure: unknown, log: Log = warn): string {
  if (failure instanceof ServiceError) {
    log('Service failure:', failure.kind, failure.status ?? '', failure.detail);
    return failure.serviceText ?? SERVICE_TEXTS[failure.kind];
  }
  if (failure instanceof ShortcutError) {
    log('Shortcut failure:', failure.kind, failure.detail);
    return SHORTCUT_TEXTS[failure.kind];
  }
  if (failure instanceof CallError) {
    log('Call failure:', failure.kind, failure.detail);
    if (failure.device !== null) return deviceText(failure.kind, failure.device);
    return (CALL_TEXTS as Record<string, string>)[failure.kind] ?? GENERIC_ERROR_TEXT;
  }
  const name = (failure as { name?: unknown } | null)?.name;
  log('Failure:', failure instanceof Error ? `${failure.name}: ${failure.message}` : String(failure));
  if (typeof name === 'string' && Object.hasOwn(BROWSER_TEXTS, name)) return BROWSER_TEXTS[name] ?? GENERIC_ERROR_TEXT;
  return GENERIC_ERROR_TEXT;
}

/** A device switch that failed, with why: "Не удалось переключить камеру: Камера не найдена." */
export function deviceSwitchText(kind: 'audioinput' | 'videoinput', failure: unknown, log: Log = warn): string {
  return `Не удалось переключить ${kind === 'audioinput' ? 'микрофон' : 'камеру'}: ${describeError(failure, log)}`;
}

/** The notice of a join that had to leave devices out ("Камера не найдена."), one line each. */
export function leftOutText(left: readonly CallError[], log: Log = warn): string {
  return left.map((failure) => describeError(failure, log)).join(' ');
}

/** Names in a Russian list: "Аня", "Аня и Боря", "Аня, Боря и Вера". */
export function namesText(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? '';
  return `${names.slice(0, -1).join(', ')} и ${names.at(-1) ?? ''}`;
}

function twoDigits(value: number): string {
  return String(value).padStart(2, '0');
}

/** Who is in a room's call, the arrival notification and its switch. */
export const PRESENCE_TEXTS = {
  inCall: (names: readonly string[]) => `Сейчас в звонке: ${names.join(', ')}`,
  /** Since when (seconds since 1970) the call goes on, in local time; the date too when not today. */
  since: (since: number, now: Date = new Date()) => {
    const began = new Date(since * 1000);
    const time = `${twoDigits(began.getHours())}:${twoDigits(began.getMinutes())}`;
    const today = began.toDateString() === now.toDateString();
    return today ? `идёт с ${time}` : `идёт с ${twoDigits(began.getDate())}.${twoDigits(began.getMonth() + 1)} ${time}`;
  },
  /** "+2": the people of a room's call that the sidebar has no place for. */
  more: (count: number) => `+${count}`,
  arrivalTitle: (names: readonly string[], roomName: string | null) =>
    roomName === null ? `${namesText(names)} в звонке` : `${namesText(names)} в комнате «${roomName}»`,
  arrivalBody: 'Звонок идёт. Нажмите, чтобы открыть комнату.',
  switchLabel: 'Уведомлять, когда друзья заходят в комнату',
  switchHint: 'Пока вы сами не в звонке.',
} as const;
