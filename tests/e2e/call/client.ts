// One call client in the browser: a page of the call engine test, driven through
// window.callE2e.
import type { Browser, Page } from 'playwright-core';
import { launchChromium, openPage, setting } from '../harness/browser.mjs';

/**
 * Debian's Chromium with fake camera and microphone. Headless Chromium has no picker for
 * getDisplayMedia; only the fake media UI answers it (with a fake screen), so the flag is
 * on here although it changes how media permissions are granted.
 */
export const launchCallBrowser = (): Promise<Browser> => launchChromium({ args: ['--use-fake-ui-for-media-stream'] });

export interface ClientState {
  id: string;
  status: string;
  statusText: string;
  errorText: string;
  noticeText: string;
  statuses: string[];
  participants: {
    id: string;
    name: string;
    label: string | null;
    kinds: string[];
    voiceKinds: string[];
    cameraOff: boolean;
    micOff: boolean;
  }[];
  screenShared: boolean;
  note: string;
  localTracks: { kind: string; label: string; state: string }[];
  microphone: { label: string; state: string } | null;
  upStreams: (string | null)[];
  downStreams: string[];
  remoteKeys: string[];
  sent: string[];
  requested: string[];
  hostInvoked: string[];
  milestones: Record<string, number>;
  statusTimes: [string, number][];
  networkEvents: [string, number][];
}

export type Bytes = { audio: number; video: number; frames: number };

export class CallClient {
  private constructor(
    readonly page: Page,
    readonly name: string,
  ) {}

  static async open(browser: Browser, name: string, messages: string[], query = ''): Promise<CallClient> {
    const url = `${setting('TAMSELL_STACK_TEST_ORIGIN')}/call-e2e/index.html?turnHost=${setting('TAMSELL_STACK_TURN_HOST')}${query}`;
    const page = await openPage(browser, url, messages, name);
    await page.waitForFunction('typeof window.callE2e === "object"');
    return new CallClient(page, name);
  }

  call<T>(name: string, ...args: unknown[]): Promise<T> {
    return this.page.evaluate(`window.callE2e.${name}(${args.map((a) => JSON.stringify(a)).join(', ')})`) as Promise<T>;
  }

  state(): Promise<ClientState> {
    return this.call<ClientState>('state');
  }

  /** Bytes received from `source`'s streams (only the one labelled `label` when given). */
  received(source: string | null, label?: string): Promise<Bytes> {
    return label === undefined ? this.call<Bytes>('received', source) : this.call<Bytes>('received', source, label);
  }
}

export async function until<T>(what: string, read: () => Promise<T>, ok: (v: T) => boolean, ms = 20_000): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await read();
    if (ok(value)) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(value)}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

/** Both kinds of media from `source` gain bytes on `client` within the time allowed. */
export async function mediaFlows(client: CallClient, source: string, ms = 15_000, label?: string): Promise<Bytes> {
  const before = await client.received(source, label);
  return until(
    `${client.name} receiving audio and video from ${source} ${label ?? ''}`,
    () => client.received(source, label),
    (now) => now.audio > before.audio && now.video > before.video,
    ms,
  );
}
