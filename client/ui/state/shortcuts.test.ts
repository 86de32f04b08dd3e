// The global shortcuts in the running page: the kept keys go to the host at start, and the
// host's events work the microphone of a call as its button does.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { jsonReply } from '../../testing/service/fakeFetch';
import { joinFirstRoom, rooms, session, uiRig } from '../../testing/ui/uiRig';
import { startAppWatchers } from './appWatchers';

let stop: (() => void) | null = null;
afterEach(() => {
  stop?.();
  stop = null;
});

const storageWith = (saved: string | null) =>
  ({ getItem: (key: string) => (key === 'tamsell.shortcuts' ? saved : null), setItem: vi.fn() }) as unknown as Storage;

async function inCall(storage: Storage | null = null) {
  const rig = uiRig({ storage });
  rig.state.session = session(false, 'Саша');
  rig.state.roomList = rooms(1);
  stop = startAppWatchers(rig.context);
  rig.net.reply(jsonReply(200, { group: 'g', username: 'Саша', websocketUrl: 'wss://x/ws', iceServers: [] }));
  await joinFirstRoom(rig);
  await vi.waitFor(() => expect(rig.state.callStatus).toBe('connected'));
  return rig;
}

const sentMicrophone = (rig: Awaited<ReturnType<typeof inCall>>) => rig.state.localStream?.getAudioTracks()[0]?.enabled;

describe('global shortcuts', () => {
  it('hands the kept keys to the host at start and shows what the session allows', async () => {
    const rig = uiRig({ storage: storageWith('{"mute":"KeyM","pushToTalk":"F9"}') });
    rig.bridge.shortcutAvailability = { available: false, reason: 'wayland' };
    stop = startAppWatchers(rig.context);
    await vi.waitFor(() => expect(rig.state.shortcutAvailability).toEqual({ available: false, reason: 'wayland' }));
    expect(rig.bridge.calls.find((call) => call.name === 'set_shortcuts')?.args).toEqual({
      mute: 'KeyM',
      pushToTalk: 'F9',
    });
  });

  it('drops kept keys the host now refuses, so the others still work', async () => {
    const storage = storageWith('{"mute":"Space","pushToTalk":null}');
    const rig = uiRig({ storage });
    const refusal = 'invalid argument `mute` of command `set_shortcuts`: `Space` is reserved';
    let refused = false;
    const invoke = rig.bridge.invoke.bind(rig.bridge);
    rig.bridge.invoke = (name, args) => {
      if (name !== 'set_shortcuts' || refused) return invoke(name, args);
      refused = true;
      return Promise.reject(refusal);
    };
    stop = startAppWatchers(rig.context);
    await vi.waitFor(() => expect(rig.state.shortcutAvailability).toEqual({ available: true }));
    expect(rig.state.shortcuts).toEqual({ mute: null, pushToTalk: null });
    expect(storage.setItem).toHaveBeenCalledWith('tamsell.shortcuts', '{"mute":null,"pushToTalk":null}');
  });

  it('the mute key and push-to-talk switch the sent microphone and the button alike', async () => {
    const rig = await inCall();
    expect([rig.state.micEnabled, sentMicrophone(rig)]).toEqual([true, true]);
    rig.bridge.emit('shortcut', { action: 'mute-toggle' });
    await vi.waitFor(() => expect(rig.state.micEnabled).toBe(false));
    expect(sentMicrophone(rig)).toBe(false);

    rig.bridge.emit('shortcut', { action: 'push-to-talk', pressed: true });
    await vi.waitFor(() => expect(rig.state.micEnabled).toBe(true));
    expect(sentMicrophone(rig)).toBe(true);
    rig.bridge.emit('shortcut', { action: 'push-to-talk', pressed: false });
    await vi.waitFor(() => expect(rig.state.micEnabled).toBe(false));
    expect(sentMicrophone(rig)).toBe(false);

    // Payloads of a newer host that this page does not know change nothing.
    rig.bridge.emit('shortcut', { action: 'push-to-talk' });
    rig.bridge.emit('shortcut', { action: 'volume-up' });
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(rig.state.micEnabled).toBe(false);
  });

  it('stops listening when the view goes away', async () => {
    const rig = uiRig();
    stop = startAppWatchers(rig.context);
    await vi.waitFor(() => expect(rig.bridge.listenerCount('shortcut')).toBe(1));
    stop();
    stop = null;
    expect(rig.bridge.listenerCount('shortcut')).toBe(0);
  });
});
