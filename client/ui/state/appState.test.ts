import { describe, expect, it } from 'vitest';
import { nextTick, watch } from 'vue';
import { CAMERA_STORAGE_KEY, CallSession, MIC_STORAGE_KEY, OUTPUT_STORAGE_KEY } from '../../call';
import { FakeConnection } from '../../testing/call/fake-conference';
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
      callStatusReason: null,
      participants: [],
      chatLines: [],
      chatUnread: 0,
      chatOpen: false,
      localStream: null,
      screenStream: null,
      micEnabled: true,
      cameraEnabled: true,
      screenAudioNote: null,
      devices: [],
      micDeviceId: '',
      cameraDeviceId: '',
      outputDeviceId: '',
      noiseSuppression: true,
      shortcuts: { mute: null, pushToTalk: null },
      shortcutAvailability: null,
      dialogErrorText: '',
      noticeText: '',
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
      presenceRooms: [],
      arrivalNotifications: true,
      inCall: false,
    });
    expect(createAppSideValues()).toEqual({
      videoViews: new Map(),
      systemAudioHandle: null,
      microphone: null,
      forcedOff: { microphone: false, camera: false },
      updateCheckStarted: false,
      pendingUpdate: null,
    });
  });

  it('reads the device choices from local storage', () => {
    const state = createAppState(
      storage({ 'tamsell.mic': 'mic-7', 'tamsell.camera': 'cam-2', 'tamsell.output': 'headset-1' }),
    );
    expect([state.micDeviceId, state.cameraDeviceId, state.outputDeviceId]).toEqual(['mic-7', 'cam-2', 'headset-1']);
    expect(createAppState(storage({ 'tamsell.arrivalNotifications': 'off' })).arrivalNotifications).toBe(false);
    expect([MIC_STORAGE_KEY, CAMERA_STORAGE_KEY, OUTPUT_STORAGE_KEY]).toEqual([
      'tamsell.mic',
      'tamsell.camera',
      'tamsell.output',
    ]);
  });

  it('a storage that refuses to be read gives the system defaults', () => {
    const refusing = {
      getItem: (): string | null => {
        throw new Error('SecurityError');
      },
    };
    const state = createAppState(refusing);
    expect([state.micDeviceId, state.cameraDeviceId, state.outputDeviceId]).toEqual(['', '', '']);
    expect(state.arrivalNotifications).toBe(true);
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
