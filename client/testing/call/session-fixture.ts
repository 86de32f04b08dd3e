// A call session wired to a scripted conference, a fake service and fake timers.
import { vi } from 'vitest';
import type { CallCredentialsAnswer } from '../../service/types';
import type { CallError, ReconnectReason, ServerNotice } from '../../call/outcome';
import { CallSession, type CallApi, type CallStatus } from '../../call/session/call-session';
import type { Participant } from '../../call/session/remote-media';
import { FakeConnection } from './fake-conference';
import { createFakeMediaStream } from './fake-media';

export const TURN_HOST = 'turn.tamsell.test';
export const START_MS = 1_800_000_000_000;

export function credentials(overrides: Partial<CallCredentialsAnswer> = {}): CallCredentialsAnswer {
  return {
    group: 'tamsell/room-1',
    username: 'Аня',
    authServer: 'https://tamsell.test/v1/galene/auth',
    groupLocation: 'https://tamsell.test/group/tamsell/room-1/',
    joinCode: 'join-code',
    websocketUrl: 'wss://tamsell.test/ws',
    iceServers: [{ urls: [`turn:${TURN_HOST}:3478?transport=udp`], username: 'u1', credential: 'c1' }],
    turnExpiresAt: 0,
    ...overrides,
  };
}

/** A promise the test settles by hand, to hold an operation in flight. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function sessionFixture(
  firstCredentials: CallCredentialsAnswer = credentials(),
  /** Run on every connection the session makes, before the session uses it. */
  prepare: (connection: FakeConnection) => void = () => undefined,
) {
  vi.useFakeTimers({ now: START_MS });
  /** Each status with its reason: a reconnect reason, or the ending's kind. */
  const statuses: [CallStatus, string | undefined][] = [];
  const endings: CallError[] = [];
  const notices: ServerNotice[] = [];
  const participantLists: Participant[][] = [];
  const connections: FakeConnection[] = [];
  const api = {
    callCredentials: vi.fn<CallApi['callCredentials']>(async () => firstCredentials),
    checkHealth: vi.fn<CallApi['checkHealth']>(async () => undefined),
  };
  const network = new EventTarget();
  const log = vi.fn();
  const session = new CallSession(
    {
      onStatus: (status, reason?: ReconnectReason | CallError) => {
        if (reason !== undefined && typeof reason !== 'string') endings.push(reason);
        statuses.push([status, typeof reason === 'string' || reason === undefined ? reason : reason.kind]);
      },
      onParticipants: (list) => participantLists.push(list),
      onNotice: (notice) => notices.push(notice),
    },
    {
      api,
      createConnection: () => {
        const connection = new FakeConnection();
        prepare(connection);
        connections.push(connection);
        return connection;
      },
      turnHost: TURN_HOST,
      network,
      log,
      createMediaStream: createFakeMediaStream,
    },
  );
  const current = (): FakeConnection => {
    const connection = connections.at(-1);
    if (!connection) throw new Error('no connection was made');
    return connection;
  };
  /** connect, handshake and admission: the session is "connected". */
  const joined = async (roomId = 'room-1') => {
    await session.connect(roomId);
    current().handshake();
    await vi.advanceTimersByTimeAsync(0);
    current().admit();
    return current();
  };
  return { session, api, network, log, statuses, endings, notices, participantLists, connections, current, joined };
}
