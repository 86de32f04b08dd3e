// The real store, actions and watchers of the application view on fake ports: a scripted
// fetch behind the real ApiClient, the fake host bridge, fake capture devices and a fake
// conference connection behind the real call engine, and a clipboard that can refuse.
import { mount, type VueWrapper } from '@vue/test-utils';
import { vi } from 'vitest';
import { nextTick, type Component } from 'vue';
import type { ServerConnection } from '../../conference';
import { FakeAudioContext } from '../call/fake-audio';
import { FakeConnection } from '../call/fake-conference';
import { FakeMediaStream, FakeTrack } from '../call/fake-media';
import { fakeNoiseFilters } from '../call/fake-noise';
import { FakeHostBridge } from '../host/fakeHostBridge';
import { HostClient } from '../../host/host';
import { FakeFetch, hangingReply } from '../service/fakeFetch';
import { TEST_ORIGIN } from '../service/testRig';
import type { AuthSession, Room } from '../../service/types';
import { clientContextKey, createClientContext } from '../../ui/state/clientContext';

export interface UiRigOptions {
  saved?: string | null;
  clipboardFails?: boolean;
  devices?: { deviceId: string; label: string; kind: string }[];
  /** Calls get a fake audio graph (else none, as in a page without Web Audio). */
  audio?: boolean;
  storage?: Storage | null;
}

export function uiRig(options: UiRigOptions = {}) {
  // The presence channel of every signed-in page stays open and silent unless a test plays it.
  const net = new FakeFetch().route('/v1/presence/stream', hangingReply);
  const bridge = new FakeHostBridge({ saved: options.saved ?? null });
  const copied: string[] = [];
  const clipboard = {
    writeText: vi.fn(async (text: string) => {
      if (options.clipboardFails) throw new DOMException('Write permission denied.', 'NotAllowedError');
      copied.push(text);
    }),
  };
  const mediaDevices = {
    getUserMedia: vi.fn(async (constraints: MediaStreamConstraints) => {
      const kinds = (['audio', 'video'] as const).filter((kind) => constraints[kind]);
      return new FakeMediaStream(kinds.map((kind) => new FakeTrack(kind))) as unknown as MediaStream;
    }),
    getDisplayMedia: vi.fn(
      async () => new FakeMediaStream([new FakeTrack('video', 'screen')]) as unknown as MediaStream,
    ),
    enumerateDevices: vi.fn(async () => (options.devices ?? []) as MediaDeviceInfo[]),
  };
  /** The conference connections the calls made, newest last: the test plays the server on them. */
  const connections: FakeConnection[] = [];
  const levels = new Map<object, number>();
  const audioContexts: FakeAudioContext[] = [];
  const createAudioContext = () => {
    if (!options.audio) return null;
    audioContexts.push(new FakeAudioContext(levels));
    return audioContexts.at(-1) as unknown as AudioContext;
  };
  const context = createClientContext({
    origin: TEST_ORIGIN,
    fetch: net.fetch,
    host: new HostClient(bridge),
    storage: options.storage ?? null,
    createAudioContext,
    network: null,
    turnHost: 'turn.tamsell.test',
    mediaDevices,
    // No media engine here: the sent microphone is a fake filter's track.
    microphone: fakeNoiseFilters().deps,
    createConnection: () => {
      const connection = new FakeConnection();
      connections.push(connection);
      return connection as unknown as ServerConnection;
    },
    clipboard,
  });
  return {
    net,
    bridge,
    context,
    state: context.state,
    clipboard,
    copied,
    mediaDevices,
    levels,
    audioContexts,
    connections,
  };
}

export type UiRig = ReturnType<typeof uiRig>;

/** Joins the first room of the list from the screens and lets the fake server admit the call. */
export async function joinFirstRoom(rig: UiRig): Promise<FakeConnection | undefined> {
  const room = rig.state.roomList[0];
  if (!room) throw new Error('no room');
  await rig.context.actions.join(room);
  const conn = rig.connections.at(-1);
  conn?.handshake();
  await Promise.resolve();
  conn?.admit();
  return conn;
}

/** Mounts a screen or a piece of one under the rig's context, attached to the document. */
export function mountIn(rig: UiRig, component: Component, props: Record<string, unknown> = {}): VueWrapper {
  return mount(component, {
    props,
    attachTo: document.body,
    global: { provide: { [clientContextKey as symbol]: rig.context } },
  });
}

export function session(owner = true, name = 'Саша'): AuthSession {
  return { accessToken: 'access', refreshToken: 'refresh', user: { name, owner } };
}

export function rooms(...members: number[]): Room[] {
  return members.map((count, i) => ({ id: `r${i}`, name: `Комната ${i}`, members: count }));
}

/** Lets pending promises and Vue's redraw run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    await nextTick();
  }
}

/** The button whose visible text or title is `name` (as a person finds it). */
export function button(wrapper: VueWrapper, name: string) {
  const found = wrapper
    .findAll('button')
    .find((b) => b.text().replace(/\s+/g, ' ').trim() === name || b.attributes('title') === name);
  if (!found) throw new Error(`no button "${name}" in: ${wrapper.text()}`);
  return found;
}

export function hasButton(wrapper: VueWrapper, name: string): boolean {
  try {
    button(wrapper, name);
    return true;
  } catch {
    return false;
  }
}
