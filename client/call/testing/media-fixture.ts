// The application state, a fake capture facility and a fake host for the user operations.
import { vi } from 'vitest';
import { createAppSideValues, createAppState } from '../../ui/state/appState';
import type { JoinDeps } from '../join-leave';
import { CallSession, type CallApi } from '../session/call-session';
import { FakeConnection } from './fake-conference';
import { createFakeMediaStream, FakeMediaStream, FakeTrack } from './fake-media';
import { credentials } from './session-fixture';

export interface MediaFixtureOptions {
  windowsVersion?: unknown;
  /** Kinds the computer has; a missing kind fails the capture as the platform does. */
  kinds?: ('audio' | 'video')[];
  displayAudio?: Record<string, unknown> | null;
}

export function domError(name: string, message: string): Error {
  const error = new Error(message);
  error.name = name;
  return error;
}

export function mediaFixture(options: MediaFixtureOptions = {}) {
  vi.useFakeTimers();
  const state = createAppState(null);
  const side = createAppSideValues();
  const captured: FakeTrack[] = [];
  const kinds = options.kinds ?? ['audio', 'video'];
  const getUserMedia = vi.fn(async (constraints: MediaStreamConstraints) => {
    const wanted = (['audio', 'video'] as const).filter((kind) => constraints[kind]);
    if (wanted.some((kind) => !kinds.includes(kind))) throw domError('NotFoundError', 'Requested device not found');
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
    turnCredentials: vi.fn<CallApi['turnCredentials']>(async () => ({ iceServers: [] })),
    checkHealth: vi.fn<CallApi['checkHealth']>(async () => undefined),
  };
  const connections: FakeConnection[] = [];
  const sessions: CallSession[] = [];
  const deps: JoinDeps = {
    mediaDevices: { getUserMedia, getDisplayMedia, enumerateDevices },
    host: {
      invoke: vi.fn(async (name: string) => {
        if (name === 'windows_version') return options.windowsVersion ?? { major: 10, build: 19045 };
        return null;
      }),
    },
    storage: { setItem: (key, value) => void stored.set(key, value) },
    startSystemAudio: vi.fn(async () => player),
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
