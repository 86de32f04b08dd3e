// Test support: runs one of the shells' page scripts (plain scripts, not modules) against a
// stand-in window object. The script sees `window` and the named page globals.
import { readFileSync } from 'node:fs';
// Node's URL: a test in a DOM environment has the page's URL class as the global one.
import { fileURLToPath, URL as NodeUrl } from 'node:url';

export type PageWindow = Record<string, unknown>;

export function runPageScript(file: NodeUrl, window: PageWindow, globals: Record<string, unknown> = {}): void {
  const names = Object.keys(globals);
  const run = new Function('window', ...names, readFileSync(fileURLToPath(file.href), 'utf8')) as (
    ...args: unknown[]
  ) => void;
  run(window, ...names.map((name) => globals[name]));
}

export const hostScript = new NodeUrl('./tamsell-host.js', import.meta.url);

/** What common/tamsell-host.js defines on the window. */
export interface TamsellHost {
  invoke(name: string, args?: unknown): Promise<unknown>;
  listen(name: string, handler: (event: { event: string; payload: unknown }) => void): Promise<() => void>;
  update(name: string, args?: unknown): Promise<unknown>;
}

/** The transport the shells' scripts offer to common/tamsell-host.js: a carrier of envelopes. */
export interface HostTransport {
  ready: Promise<void>;
  post(text: string): void;
  onMessage(handler: (message: unknown) => void): void;
}

/** A call as the page posts it (common/bridge_protocol.h). */
export interface CallEnvelope {
  id: number;
  kind: 'command' | 'update';
  name: string;
  args: unknown;
}

// A promise the test settles by hand; the client's tests have it already.
export { deferred } from '../../../client/testing/call/session-fixture';

export const appWindowScript = new NodeUrl('./app-window.js', import.meta.url);
