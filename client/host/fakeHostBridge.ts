// A stand-in for the desktop shell's window.tamsellHost, for tests: it keeps the saved
// refresh token like the vault does, records every command, can be told to fail a command
// with a bare text (as the real host does), and can emit events.

import type { HostEvent, HostEventHandler, TamsellHostBridge } from './host';

export interface HostCall {
  name: string;
  args: Record<string, unknown>;
}

export class FakeHostBridge implements TamsellHostBridge {
  /** What `load_saved_session` answers; written by save/clear like the vault. */
  saved: string | null;
  readonly calls: HostCall[] = [];
  /** Command name → the failure text it answers with instead of running. */
  readonly failures = new Map<string, string>();
  private readonly listeners = new Set<{ name: string; handler: HostEventHandler }>();
  /** Every update operation, in order. */
  readonly updateCalls: HostCall[] = [];
  /**
   * Update operation name → what it does: a value to resolve with, or a function whose
   * promise settles the call (tests hold downloads back with it). Unlisted operations
   * resolve with null.
   */
  readonly updateAnswers = new Map<string, unknown>();

  constructor(saved: string | null = null) {
    this.saved = saved;
  }

  invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ name, args });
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
      case 'set_call_active':
      case 'finish_exit':
      case 'stop_wasapi_capture':
        return Promise.resolve(null);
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
    return Promise.resolve(() => {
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
}
