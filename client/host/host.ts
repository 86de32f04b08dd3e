// The one place where the client layer touches the desktop host's bridge. Everything else
// talks to a HostClient, so tests can hand in a fake bridge and a plain browser (no host)
// behaves like a host whose every command fails.

/** An event from the host, as the bridge hands it to every listener. */
export interface HostEvent {
  event: string;
  payload: unknown;
}

export type HostEventHandler = (event: HostEvent) => void;

/** The global the desktop shell puts into the page (window.tamsellHost). */
export interface TamsellHostBridge {
  /** Resolves with the command's JSON result; rejects with the failure text as a bare string. */
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Resolves with a function that ends the subscription. */
  listen(name: string, handler: HostEventHandler): Promise<() => void>;
  /**
   * The host's update service ("check", "download", "install", "release"); answered like a
   * command. Absent from a bridge without an update service.
   */
  update?(name: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    tamsellHost?: TamsellHostBridge;
  }
}

/**
 * What a command "fails" with when the page runs outside the desktop host. It is a bare
 * text like every host failure, so callers treat "no host" exactly as a failed command.
 */
export const NO_HOST_FAILURE = 'Tamsell desktop host is not available';

/** `AudioFormat`, the answer of `start_wasapi_capture` (keys as the host writes them). */
export interface AudioFormat {
  sample_rate: number;
  channels: number;
  bits_per_sample: number;
}

/** `WindowsVersion`, the answer of `windows_version`. */
export interface WindowsVersion {
  major: number;
  build: number;
}

/**
 * An update offered by the host's update service (keys as the host writes them). `handle`
 * names it in download, install and release; the texts are the manifest's, unread here.
 */
export interface UpdateHandle {
  handle: number;
  current_version: string;
  version: string;
  date: string | null;
  notes: string | null;
  raw_json: unknown;
}

/**
 * The check's answer in a program installed from a distribution package: the package manager
 * updates it, so the host offers nothing of its own.
 */
export interface UpdatesFromPackageManager {
  updates_from: 'package-manager';
}

/** What the update check tells: nothing newer (null), an update, or the package manager's turn. */
export type UpdateCheckResult = UpdateHandle | UpdatesFromPackageManager | null;

export function isUpdatesFromPackageManager(result: UpdateCheckResult): result is UpdatesFromPackageManager {
  return result !== null && 'updates_from' in result && result.updates_from === 'package-manager';
}

/** What an update operation fails with when the bridge offers no update service. */
export const NO_UPDATE_SERVICE_FAILURE = 'Tamsell update service is not available';

/** The keys of the global shortcuts, as `KeyboardEvent.code` values; null: none. */
export interface ShortcutKeys {
  mute: string | null;
  pushToTalk: string | null;
}

/** Why the host cannot hear keys pressed in other programs. */
export type ShortcutUnavailableReason = 'wayland' | 'no-display' | 'no-input-extension' | 'failed';

/** The answer of `set_shortcuts`: whether this session lets the host hear the keys. */
export type ShortcutAvailability =
  { available: true } | { available: false; reason: ShortcutUnavailableReason; detail?: string };

/** The payload of the host event "shortcut". */
export type ShortcutEvent = { action: 'mute-toggle' } | { action: 'push-to-talk'; pressed: boolean };

/** Why the host refused a key (its failure text says it in these words). */
export type ShortcutRefusal = 'modifier' | 'reserved' | 'same-key' | 'unknown-key';

const REFUSAL_WORDS: readonly (readonly [string, ShortcutRefusal])[] = [
  ['is a modifier key', 'modifier'],
  ['is reserved', 'reserved'],
  ['is the same key as', 'same-key'],
  ['is no key name known', 'unknown-key'],
];

/** The kind of a refusal of `set_shortcuts`, or null for any other failure. */
export function shortcutRefusal(failure: unknown): ShortcutRefusal | null {
  if (typeof failure !== 'string') return null;
  return REFUSAL_WORDS.find(([words]) => failure.includes(words))?.[1] ?? null;
}

const UNAVAILABLE_REASONS: readonly string[] = ['wayland', 'no-display', 'no-input-extension', 'failed'];

function readAvailability(answer: unknown): ShortcutAvailability {
  const value = (answer ?? {}) as { available?: unknown; reason?: unknown; detail?: unknown };
  if (value.available === true) return { available: true };
  const reason =
    typeof value.reason === 'string' && UNAVAILABLE_REASONS.includes(value.reason) ? value.reason : 'failed';
  const detail = typeof value.detail === 'string' ? value.detail : undefined;
  return { available: false, reason: reason as ShortcutUnavailableReason, ...(detail ? { detail } : {}) };
}

/** A "shortcut" payload, or null for one this client does not know (ignored). */
export function readShortcutEvent(payload: unknown): ShortcutEvent | null {
  const value = (payload ?? {}) as { action?: unknown; pressed?: unknown };
  if (value.action === 'mute-toggle') return { action: 'mute-toggle' };
  if (value.action === 'push-to-talk' && typeof value.pressed === 'boolean')
    return { action: 'push-to-talk', pressed: value.pressed };
  return null;
}

function isBridge(value: unknown): value is TamsellHostBridge {
  if (typeof value !== 'object' || value === null) return false;
  const candidate = value as Partial<Record<keyof TamsellHostBridge, unknown>>;
  return typeof candidate.invoke === 'function' && typeof candidate.listen === 'function';
}

export class HostClient {
  constructor(private readonly bridge: TamsellHostBridge | null) {}

  /** The host of the running page, or a host-less client in a plain browser. */
  static fromGlobal(scope: object = globalThis): HostClient {
    const bridge = (scope as { tamsellHost?: unknown }).tamsellHost;
    return new HostClient(isBridge(bridge) ? bridge : null);
  }

  /** False in a plain browser: then every command fails with NO_HOST_FAILURE. */
  get available(): boolean {
    return this.bridge !== null;
  }

  /** Runs a host command. A failure arrives as the host's bare text, never as an Error. */
  invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    if (this.bridge === null) return Promise.reject(NO_HOST_FAILURE);
    try {
      return this.bridge.invoke(name, args);
    } catch (thrown) {
      // A bridge that throws synchronously still answers through the promise, like the host.
      return Promise.reject(thrown);
    }
  }

  /**
   * Subscribes to a host event. Outside the desktop no event can ever arrive, so the
   * subscription is an empty one rather than a failure.
   */
  listen(name: string, handler: HostEventHandler): Promise<() => void> {
    if (this.bridge === null) return Promise.resolve(() => undefined);
    return this.bridge.listen(name, handler);
  }

  /** The saved refresh token, or null when nothing (or empty text) is saved. */
  async loadSavedSession(): Promise<string | null> {
    const answer = await this.invoke('load_saved_session');
    return typeof answer === 'string' && answer !== '' ? answer : null;
  }

  async saveSession(token: string): Promise<void> {
    await this.invoke('save_session', { token });
  }

  async clearSavedSession(): Promise<void> {
    await this.invoke('clear_saved_session');
  }

  async setCallActive(active: boolean): Promise<void> {
    await this.invoke('set_call_active', { active });
  }

  /** The process ends right after; the answer may never arrive. */
  async finishExit(): Promise<void> {
    await this.invoke('finish_exit');
  }

  startWasapiCapture(): Promise<AudioFormat> {
    return this.invoke('start_wasapi_capture') as Promise<AudioFormat>;
  }

  async stopWasapiCapture(): Promise<void> {
    await this.invoke('stop_wasapi_capture');
  }

  windowsVersion(): Promise<WindowsVersion> {
    return this.invoke('windows_version') as Promise<WindowsVersion>;
  }

  /** Opens an http(s) link in the system browser; the host refuses any other link. */
  async openLink(url: string): Promise<void> {
    await this.invoke('open_link', { url });
  }

  /**
   * A system notification (the tray's). A click on it shows the window and comes back as the
   * event "notification-clicked" with the same `tag`. A title or body longer than the host
   * takes is shortened (names and room names are the users' own and may be long).
   */
  async showNotification(notification: { title: string; body: string; tag: string }): Promise<void> {
    await this.invoke('show_notification', {
      ...notification,
      title: fitUtf8(notification.title, NOTIFICATION_TITLE_MAX_BYTES),
      body: fitUtf8(notification.body, NOTIFICATION_BODY_MAX_BYTES),
    });
  }

  /**
   * Binds the global shortcuts (both at once; null clears one). Answers whether the session
   * lets the host hear them; a refused key fails with the host's text (see shortcutRefusal).
   */
  async setShortcuts(keys: ShortcutKeys): Promise<ShortcutAvailability> {
    return readAvailability(await this.invoke('set_shortcuts', { mute: keys.mute, pushToTalk: keys.pushToTalk }));
  }

  /** The global shortcuts' events; payloads this client does not know are dropped. */
  onShortcut(handler: (event: ShortcutEvent) => void): Promise<() => void> {
    return this.listen('shortcut', ({ payload }) => {
      const event = readShortcutEvent(payload);
      if (event) handler(event);
    });
  }

  /**
   * Asks the update service for a newer version: null when there is none. An outcome the
   * client does not know fails the check rather than pass for an update.
   */
  async checkUpdate(timeoutMs: number): Promise<UpdateCheckResult> {
    const answer = await this.update('check', { timeout_ms: timeoutMs });
    if (answer === null || answer === undefined) return null;
    if (typeof answer === 'object' && 'updates_from' in answer) {
      if (answer.updates_from === 'package-manager') return { updates_from: 'package-manager' };
      throw `unknown update check outcome: ${JSON.stringify(answer)}`;
    }
    return answer as UpdateHandle;
  }

  /** Downloads and verifies the package in the host; no progress is reported. */
  async downloadUpdate(update: UpdateHandle): Promise<void> {
    await this.update('download', { handle: update.handle });
  }

  /** Starts the installer; the host then ends the program, so the answer may never come. */
  async installUpdate(update: UpdateHandle): Promise<void> {
    await this.update('install', { handle: update.handle });
  }

  /** Frees the handle and its downloaded package in the host. */
  async releaseUpdate(update: UpdateHandle): Promise<void> {
    await this.update('release', { handle: update.handle });
  }

  private update(name: string, args: Record<string, unknown>): Promise<unknown> {
    if (this.bridge === null) return Promise.reject(NO_HOST_FAILURE);
    if (typeof this.bridge.update !== 'function') return Promise.reject(NO_UPDATE_SERVICE_FAILURE);
    try {
      return this.bridge.update(name, args);
    } catch (thrown) {
      return Promise.reject(thrown);
    }
  }
}

/** The longest notification title and body the host takes, in UTF-8 bytes; it refuses more. */
export const NOTIFICATION_TITLE_MAX_BYTES = 256;
export const NOTIFICATION_BODY_MAX_BYTES = 1024;

const ELLIPSIS = '…';
const utf8 = new TextEncoder();

function utf8Length(text: string): number {
  return utf8.encode(text).length;
}

/** The letters as a reader sees them (a picture of several code points is one); code points where the engine cannot tell. */
function letters(text: string): string[] {
  if (typeof Intl.Segmenter === 'function') {
    return Array.from(new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text), (part) => part.segment);
  }
  return Array.from(text);
}

/**
 * `text` as it is when it fits in `maxBytes` of UTF-8; otherwise as many whole letters as
 * fit with "…" after them.
 */
export function fitUtf8(text: string, maxBytes: number): string {
  if (utf8Length(text) <= maxBytes) return text;
  let room = maxBytes - utf8Length(ELLIPSIS);
  let kept = '';
  for (const letter of letters(text)) {
    const size = utf8Length(letter);
    if (size > room) break;
    kept += letter;
    room -= size;
  }
  return kept + ELLIPSIS;
}
