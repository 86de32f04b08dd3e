// A stand-in for the desktop shell's window.tamsellHost, for unit tests and for browser pages
// (scripts/screens, the browser suites): it keeps the saved refresh token like the vault does,
// answers the Windows version it was given, "captures" system sound (a quiet tone as
// "system-audio-frame" events while feeding is on), records every command, can be told to
// fail a command with a bare text (as the real host does), and can emit events.

import type { HostEvent, HostEventHandler, TamsellHostBridge, WindowsVersion } from '../../host/host';

export interface HostCall {
  name: string;
  args: Record<string, unknown>;
}

export interface FakeHostOptions {
  /** What `load_saved_session` answers at first. */
  saved?: string | null;
  /** What `windows_version` answers; Windows 10 by default. */
  windowsVersion?: WindowsVersion;
  /** What `start_wasapi_capture` answers; the bridge's own format by default. */
  captureFormat?: unknown;
  /** Emit tone frames every 23 ms while a capture runs (pages; tests emit by hand). */
  feedFrames?: boolean;
  /** One ordered record of commands, "listen NAME" and "unlisten NAME", shared with a test. */
  journal?: string[];
}

export const FAKE_CAPTURE_FORMAT = { sample_rate: 44100, channels: 2, bits_per_sample: 16 };
const CAPTURE_RUNNING = 'Захват системного звука уже работает.';

export class FakeHostBridge implements TamsellHostBridge {
  /** What `load_saved_session` answers; written by save/clear like the vault. */
  saved: string | null;
  readonly calls: HostCall[] = [];
  /** Command name → the failure text it answers with instead of running. */
  readonly failures = new Map<string, string>();
  readonly journal: string[];
  windowsVersion: WindowsVersion;
  captureFormat: unknown;
  /** What `set_shortcuts` answers (its key checks are the host's, tested there). */
  shortcutAvailability: unknown = { available: true };
  private capturing = false;
  private feeder: ReturnType<typeof setInterval> | null = null;
  private readonly feedFrames: boolean;
  private readonly listeners = new Set<{ name: string; handler: HostEventHandler }>();
  /** Every update operation, in order. */
  readonly updateCalls: HostCall[] = [];
  /**
   * Update operation name → what it does: a value to resolve with, or a function whose
   * promise settles the call (tests hold downloads back with it). Unlisted operations
   * resolve with null.
   */
  readonly updateAnswers = new Map<string, unknown>();

  constructor(options: FakeHostOptions | string | null = {}) {
    const settings = typeof options === 'object' && options !== null ? options : { saved: options };
    this.saved = settings.saved ?? null;
    this.windowsVersion = settings.windowsVersion ?? { major: 10, build: 19045 };
    this.captureFormat = 'captureFormat' in settings ? settings.captureFormat : FAKE_CAPTURE_FORMAT;
    this.feedFrames = settings.feedFrames ?? false;
    this.journal = settings.journal ?? [];
  }

  invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ name, args });
    this.journal.push(name);
    const failure = this.failures.get(name);
    if (failure !== undefined) return Promise.reject(failure);
    switch (name) {
      case 'load_saved_session':
        return Promise.resolve(this.saved);
      case 'save_session':
        if (typeof args['token'] !== 'string') {
          return Promise.reject('argument token of save_session must be a string');
        }
        this.saved = args['token'];
        return Promise.resolve(null);
      case 'clear_saved_session':
        this.saved = null;
        return Promise.resolve(null);
      case 'windows_version':
        return Promise.resolve(this.windowsVersion);
      case 'start_wasapi_capture':
        return this.startCapture();
      case 'stop_wasapi_capture':
        this.stopCapture();
        return Promise.resolve(null);
      case 'finish_exit':
        this.stopCapture();
        return Promise.resolve(null);
      case 'set_call_active':
        return Promise.resolve(null);
      case 'set_shortcuts':
        return Promise.resolve(this.shortcutAvailability);
      case 'open_link':
        // The host's own check is its business (tested there); the fake only records.
        return typeof args['url'] === 'string'
          ? Promise.resolve(null)
          : Promise.reject('invalid argument `url` of command `open_link`: missing');
      case 'show_notification': {
        const missing = ['title', 'body', 'tag'].find((key) => typeof args[key] !== 'string');
        if (missing !== undefined) {
          return Promise.reject(`invalid argument \`${missing}\` of command \`show_notification\`: missing`);
        }
        // The host's own limits, in UTF-8 bytes.
        const limits: [string, number][] = [
          ['title', 256],
          ['body', 1024],
          ['tag', 1024],
        ];
        const over = limits.find(([key, bytes]) => new TextEncoder().encode(args[key] as string).length > bytes);
        return over === undefined
          ? Promise.resolve(null)
          : Promise.reject(
              `invalid argument \`${over[0]}\` of command \`show_notification\`: longer than ${over[1]} bytes`,
            );
      }
      default:
        return Promise.reject(`command ${name} not found`);
    }
  }

  update(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.updateCalls.push({ name, args });
    const answer = this.updateAnswers.get(name);
    if (typeof answer === 'function') return (answer as () => Promise<unknown>)();
    return Promise.resolve(answer ?? null);
  }

  /** Names of the update operations called so far, in order. */
  updateNames(): string[] {
    return this.updateCalls.map((call) => call.name);
  }

  listen(name: string, handler: HostEventHandler): Promise<() => void> {
    const entry = { name, handler };
    this.listeners.add(entry);
    this.journal.push(`listen ${name}`);
    return Promise.resolve(() => {
      this.journal.push(`unlisten ${name}`);
      this.listeners.delete(entry);
    });
  }

  emit(name: string, payload: unknown): void {
    const event: HostEvent = { event: name, payload };
    for (const entry of [...this.listeners]) if (entry.name === name) entry.handler(event);
  }

  /** Names of the commands called so far, in order. */
  commandNames(): string[] {
    return this.calls.map((call) => call.name);
  }

  /** How many handlers listen to `name` now. */
  listenerCount(name: string): number {
    return [...this.listeners].filter((entry) => entry.name === name).length;
  }

  private startCapture(): Promise<unknown> {
    if (this.capturing) return Promise.reject(CAPTURE_RUNNING);
    this.capturing = true;
    if (this.feedFrames) this.feeder = setInterval(() => this.emit('system-audio-frame', toneFrame()), 23);
    return Promise.resolve(this.captureFormat);
  }

  private stopCapture(): void {
    this.capturing = false;
    if (this.feeder !== null) clearInterval(this.feeder);
    this.feeder = null;
  }
}

/** 1024 stereo 16-bit frames of a quiet 441 Hz square wave, as the bridge sends them. */
function toneFrame(): number[] {
  const bytes: number[] = [];
  for (let i = 0; i < 1024; i += 1) {
    const value = (i % 100 < 50 ? 3000 : -3000) & 0xffff;
    bytes.push(value & 0xff, value >> 8, value & 0xff, value >> 8);
  }
  return bytes;
}
