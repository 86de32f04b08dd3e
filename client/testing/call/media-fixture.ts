// The application state, a fake capture facility and a fake host for the user operations.
import { vi } from 'vitest';
import { FakeHostBridge } from '../host/fakeHostBridge';
import { HostClient } from '../../host/host';
import type { JoinDeps, JoinState } from '../../call/join-leave';
import type { CallSideValues } from '../../call/media/local-media-ports';
import { CallSession, type CallApi } from '../../call/session/call-session';
import { PresenceReport, type PresenceApi } from '../../call/presence/presence-report';
import { FakeConnection } from './fake-conference';
import { createFakeMediaStream, FakeMediaStream, FakeTrack } from './fake-media';
import { fakeNoiseFilters } from './fake-noise';
import { credentials } from './session-fixture';

export interface MediaFixtureOptions {
  windowsVersion?: unknown;
  /** Kinds the computer has; a missing kind fails the capture as the platform does. */
  kinds?: ('audio' | 'video')[];
  /** A DOMException name each capture of that kind fails with (a busy or refused device). */
  failures?: Partial<Record<'audio' | 'video', string>>;
  displayAudio?: Record<string, unknown> | null;
}

export function domError(name: string, message: string): Error {
  const error = new Error(message);
  error.name = name;
  return error;
}

export interface TestRoom {
  id: string;
  name: string;
  members: number;
}

/** The members of the application view's state that the call operations use, at rest. */
export function createCallState(): JoinState {
  return {
    callSession: null,
    callStatus: 'ended',
    callStatusReason: null,
    participants: [],
    chatLines: [],
    chatUnread: 0,
    chatOpen: false,
    localStream: null,
    screenStream: null,
    micEnabled: true,
    cameraEnabled: true,
    devices: [],
    micDeviceId: '',
    cameraDeviceId: '',
    outputDeviceId: '',
    screenAudioNote: null,
    noiseSuppression: true,
    get inCall() {
      return this.callStatus === 'connected' || this.callStatus === 'reconnecting';
    },
  };
}

export function mediaFixture(options: MediaFixtureOptions = {}) {
  vi.useFakeTimers();
  const state = createCallState();
  const side: CallSideValues = {
    systemAudioHandle: null,
    microphone: null,
    forcedOff: { microphone: false, camera: false },
  };
  const bridge = new FakeHostBridge({
    windowsVersion: (options.windowsVersion ?? { major: 10, build: 19045 }) as never,
  });
  const captured: FakeTrack[] = [];
  const kinds = options.kinds ?? ['audio', 'video'];
  const getUserMedia = vi.fn(async (constraints: MediaStreamConstraints) => {
    const wanted = (['audio', 'video'] as const).filter((kind) => constraints[kind]);
    if (wanted.some((kind) => !kinds.includes(kind))) throw domError('NotFoundError', 'Requested device not found');
    const failing = wanted.map((kind) => options.failures?.[kind]).find((name) => name !== undefined);
    if (failing) throw domError(failing, `${failing} from the platform`);
    const tracks = wanted.map((kind) => new FakeTrack(kind));
    captured.push(...tracks);
    return new FakeMediaStream(tracks) as unknown as MediaStream;
  });
  const displayTracks: FakeTrack[] = [];
  const getDisplayMedia = vi.fn(async (_options?: DisplayMediaStreamOptions) => {
    const tracks = [new FakeTrack('video', 'screen')];
    if (options.displayAudio !== null && options.displayAudio !== undefined) {
      tracks.push(new FakeTrack('audio', 'screen audio', options.displayAudio));
    }
    displayTracks.push(...tracks);
    return new FakeMediaStream(tracks) as unknown as MediaStream;
  });
  const enumerateDevices = vi.fn(async () => [] as MediaDeviceInfo[]);
  const stored = new Map<string, string>();
  const playerTrack = new FakeTrack('audio', 'system sound');
  const player = {
    stream: new FakeMediaStream([playerTrack]) as unknown as MediaStream,
    stop: vi.fn(async () => undefined),
  };
  const api = {
    callCredentials: vi.fn<CallApi['callCredentials']>(async () => credentials()),
    checkHealth: vi.fn<CallApi['checkHealth']>(async () => undefined),
    reportPresence: vi.fn<PresenceApi['reportPresence']>(async () => ({ heartbeatSeconds: 15 })),
    endPresence: vi.fn<PresenceApi['endPresence']>(async () => undefined),
  };
  const connections: FakeConnection[] = [];
  const sessions: CallSession[] = [];
  const noise = fakeNoiseFilters();
  const deps: JoinDeps = {
    microphone: noise.deps,
    mediaDevices: { getUserMedia, getDisplayMedia, enumerateDevices },
    host: new HostClient(bridge),
    storage: { setItem: (key, value) => void stored.set(key, value) },
    startSystemAudio: vi.fn(async () => player),
    presence: new PresenceReport(api, () => undefined),
    createSession: (callbacks) => {
      const session = new CallSession(callbacks, {
        api,
        createConnection: () => {
          const connection = new FakeConnection();
          connections.push(connection);
          return connection;
        },
        turnHost: 'turn.tamsell.test',
        network: null,
        log: () => undefined,
        createMediaStream: createFakeMediaStream,
      });
      sessions.push(session);
      return session;
    },
  };
  const room = { id: 'room-1', name: 'Кухня', members: 3 };
  return {
    state,
    side,
    noise,
    bridge,
    deps,
    api,
    room,
    captured,
    displayTracks,
    stored,
    player,
    playerTrack,
    connections,
    sessions,
    getUserMedia,
    getDisplayMedia,
    enumerateDevices,
  };
}
