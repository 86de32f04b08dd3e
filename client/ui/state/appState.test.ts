import { describe, expect, it } from 'vitest';
import { nextTick, watch } from 'vue';
import { CAMERA_STORAGE_KEY, CallSession, MIC_STORAGE_KEY } from '../../call';
import { FakeConnection } from '../../call/testing/fake-conference';
import { createAppSideValues, createAppState } from './appState';

function storage(values: Record<string, string>): Pick<Storage, 'getItem'> {
  return { getItem: (key) => values[key] ?? null };
}

describe('createAppState', () => {
  it('starts with every member at its initial value', () => {
    const state = createAppState(null);
    expect({ ...state }).toEqual({
      restoring: true,
      session: null,
      roomList: [],
      selectedRoom: null,
      busy: false,
      errorText: '',
      nameInput: '',
      codeInput: '',
      callSession: null,
      callStatus: 'ended',
      callStatusText: '',
      participants: [],
      localStream: null,
      screenStream: null,
      micEnabled: true,
      cameraEnabled: true,
      screenAudioNote: '',
      devices: [],
      micDeviceId: '',
      cameraDeviceId: '',
      noiseSuppression: true,
      createRoomOpen: false,
      newRoomName: '',
      joinByCodeOpen: false,
      joinCodeInput: '',
      inviteDialogOpen: false,
      generatedCode: '',
      pendingInvitations: [],
      memberList: [],
      devicesDialogOpen: false,
      updateReady: false,
      inCall: false,
    });
    expect(createAppSideValues()).toEqual({
      videoViews: new Map(),
      systemAudioHandle: null,
      microphone: null,
      updateCheckStarted: false,
      pendingUpdate: null,
    });
  });

  it('reads the two device choices from local storage', () => {
    const state = createAppState(storage({ [MIC_STORAGE_KEY]: 'mic-7', [CAMERA_STORAGE_KEY]: 'cam-2' }));
    expect([state.micDeviceId, state.cameraDeviceId]).toEqual(['mic-7', 'cam-2']);
    expect(MIC_STORAGE_KEY).toBe('tamsell.mic');
    expect(CAMERA_STORAGE_KEY).toBe('tamsell.camera');
  });

  it('a storage that refuses to be read gives the system defaults', () => {
    const refusing = {
      getItem: (): string | null => {
        throw new Error('SecurityError');
      },
    };
    const state = createAppState(refusing);
    expect([state.micDeviceId, state.cameraDeviceId]).toEqual(['', '']);
  });

  it('inCall follows callStatus and redraws its readers', async () => {
    const state = createAppState(null);
    const seen: boolean[] = [];
    watch(
      () => state.inCall,
      (value) => seen.push(value),
    );
    for (const status of ['reconnecting', 'connected', 'ended'] as const) {
      state.callStatus = status;
      await nextTick();
    }
    expect(seen).toEqual([true, false]);
    state.callStatus = 'connected';
    expect(state.inCall).toBe(true);
  });

  it('hands the call session back as the same object, not a proxy of it', async () => {
    const session = new CallSession(
      { onStatus: () => undefined, onParticipants: () => undefined },
      {
        api: {
          callCredentials: () => Promise.reject(new Error('Нет доступа')),
          turnCredentials: () => Promise.reject(new Error('unused')),
          checkHealth: () => Promise.resolve(),
        },
        createConnection: () => new FakeConnection(),
        turnHost: 'turn.test',
        network: null,
      },
    );
    const state = createAppState(null);
    state.callSession = session;
    expect(state.callSession).toBe(session);
    // Not a reactive proxy: the engine compares sessions by identity.
    await expect(state.callSession.connect('r')).rejects.toThrow('Нет доступа');
    await state.callSession.leave();
    expect(state.callSession.id).toBe('');
  });

  it('each store is its own', () => {
    const a = createAppState(null);
    const b = createAppState(null);
    a.roomList.push({ id: 1, name: 'x', members: 1 });
    expect(b.roomList).toEqual([]);
  });
});
