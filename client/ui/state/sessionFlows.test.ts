import { afterEach, describe, expect, it, vi } from 'vitest';
import { jsonReply, textReply } from '../../testing/service/fakeFetch';
import { authSession, createTestRig } from '../../testing/service/testRig';
import { createAppState, type AppStateData, type SignInField } from './appState';
import { endRefusedSession, RESTORE_RETRY_MS, signOut, StartupRestore, submitSignIn } from './sessionFlows';
import {
  NOT_SAVED_TEXT,
  RESTORE_LATER_TEXT,
  SERVICE_TEXTS,
  SESSION_REFUSED_TEXT,
  SIGN_OUT_NOT_CLEARED_TEXT,
} from '../texts';

describe('StartupRestore', () => {
  afterEach(() => vi.useRealTimers());

  function restoreRig(saved: string | null) {
    vi.useFakeTimers();
    const rig = createTestRig({ saved });
    const state = createAppState(null);
    const notices: string[] = [];
    const restore = new StartupRestore(state, rig.api, (text) => notices.push(text));
    return { ...rig, state, notices, restore };
  }

  it('a saved sign-in restores the session and ends the loading screen', async () => {
    const { net, state, notices, restore } = restoreRig('refresh-saved');
    net.reply(jsonReply(200, authSession('new')));
    await restore.run();
    expect(state.session?.user.name).toBe('Саша new');
    expect([state.restoring, state.errorText, notices]).toEqual([false, '', []]);
  });

  it.each([
    { name: 'nothing saved', loadFailure: null, saved: null, reply: null, text: '' },
    { name: 'the host cannot load', loadFailure: 'The data is invalid.', saved: null, reply: null, text: '' },
    {
      name: 'a refused sign-in',
      loadFailure: null,
      saved: 'refresh-saved',
      reply: textReply(401, ''),
      text: SESSION_REFUSED_TEXT,
    },
  ])('$name: the sign-in screen, saying "$text"', async ({ loadFailure, saved, reply, text }) => {
    const { bridge, net, state, restore } = restoreRig(saved);
    if (loadFailure !== null) bridge.failures.set('load_saved_session', loadFailure);
    if (reply) net.reply(reply);
    await restore.run();
    expect([state.session, state.restoring, state.errorText]).toEqual([null, false, text]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('an unreachable service: the sign-in screen says it will restore by itself, and it does', async () => {
    const { net, bridge, state, restore } = restoreRig('refresh-saved');
    net.reply(new TypeError('fetch failed'), textReply(502, ''), jsonReply(200, authSession('new')));
    await restore.run();
    expect([state.session, state.restoring, state.errorText]).toEqual([null, false, RESTORE_LATER_TEXT]);
    expect(bridge.saved).toBe('refresh-saved');
    await vi.advanceTimersByTimeAsync(RESTORE_RETRY_MS);
    expect(state.errorText).toBe(RESTORE_LATER_TEXT);
    await vi.advanceTimersByTimeAsync(RESTORE_RETRY_MS);
    expect(state.session?.user.name).toBe('Саша new');
    expect(state.errorText).toBe('');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('stops asking once the user signed in by code, or the view went away', async () => {
    const { net, state, restore } = restoreRig('refresh-saved');
    net.reply(new TypeError('fetch failed'));
    await restore.run();
    state.session = authSession('code');
    net.reply(jsonReply(200, authSession('late')));
    await vi.advanceTimersByTimeAsync(RESTORE_RETRY_MS);
    expect(state.session?.user.name).toBe('Саша code');
    restore.stop();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a renewed sign-in the host cannot save keeps this run signed in and says the next start will ask', async () => {
    const { net, bridge, state, notices, restore } = restoreRig('refresh-saved');
    bridge.failures.set('save_session', 'Access is denied.');
    net.reply(jsonReply(200, authSession('new')));
    await restore.run();
    expect(state.session?.user.name).toBe('Саша new');
    expect(notices).toEqual([NOT_SAVED_TEXT]);
  });
});

describe('submitSignIn', () => {
  it("is busy while the activation runs and then shows the service's name", async () => {
    const { api, net } = createTestRig();
    let release: (() => void) | undefined;
    net.reply(
      () =>
        new Promise<Response>((resolve) => {
          release = () => resolve(jsonReply(200, { ...authSession('a'), user: { name: 'Саша', owner: false } }));
        }),
    );
    const state = createAppState(null);
    state.errorText = 'old message';
    state.codeInput = ' TAM-1 ';
    state.nameInput = ' саша ';
    const notices: string[] = [];
    const submit = submitSignIn(state, api, (text) => notices.push(text));
    expect(state.busy).toBe(true);
    expect(state.errorText).toBe('');
    await vi.waitFor(() => expect(release).toBeDefined());
    release?.();
    await submit;
    expect(state.busy).toBe(false);
    expect(state.session?.user).toEqual({ name: 'Саша', owner: false });
    expect(net.bodies()[0]).toEqual({ code: 'TAM-1', name: 'саша' });
    expect(notices).toEqual([]);
  });

  it.each([
    ['a refused code', jsonReply(400, { error: 'Приглашение не найдено' }), 'Приглашение не найдено'],
    ['an unreachable service', new TypeError('fetch failed'), SERVICE_TEXTS.network],
    ['an overloaded service', textReply(503, ''), SERVICE_TEXTS.server],
  ])('%s: the text under the form, fields kept, still signed out', async (_name, reply, text) => {
    const { api, net } = createTestRig();
    net.reply(reply);
    const state = createAppState(null);
    state.codeInput = 'TAM-X';
    state.nameInput = 'Миша';
    await submitSignIn(state, api, () => undefined);
    expect(state.errorText).toBe(text);
    expect([state.codeInput, state.nameInput]).toEqual(['TAM-X', 'Миша']);
    expect(state.session).toBeNull();
    expect(state.busy).toBe(false);
  });

  it('a host that cannot save keeps the user signed in for this run and says the next start will ask', async () => {
    const { api, net, bridge } = createTestRig();
    bridge.failures.set('save_session', 'Access is denied.');
    net.reply(jsonReply(200, authSession('a')));
    const state = createAppState(null);
    const notices: string[] = [];
    await submitSignIn(state, api, (text) => notices.push(text));
    expect(state.session).toEqual(authSession('a'));
    expect(state.errorText).toBe('');
    expect(notices).toEqual([NOT_SAVED_TEXT]);
    expect(api.heldAccessToken).toBe('access-a');
  });
});

describe('endRefusedSession', () => {
  it('leaves the call, returns to the sign-in screen and says why', async () => {
    const state = createAppState(null);
    state.session = authSession('a');
    state.callStatus = 'connected';
    const leaveCall = vi.fn(async () => {
      state.callStatus = 'ended';
    });
    await endRefusedSession(state, leaveCall);
    expect(leaveCall).toHaveBeenCalledTimes(1);
    expect([state.session, state.errorText, state.callStatus]).toEqual([null, SESSION_REFUSED_TEXT, 'ended']);
  });

  it('signed out already (a refused restore at start): nothing to say', async () => {
    const state = createAppState(null);
    const leaveCall = vi.fn(async () => undefined);
    await endRefusedSession(state, leaveCall);
    expect(leaveCall).not.toHaveBeenCalled();
    expect(state.errorText).toBe('');
  });
});

describe('signOut', () => {
  function signedIn(): ReturnType<typeof createTestRig> & { state: ReturnType<typeof createAppState> } {
    const rig = createTestRig({ tokens: authSession('a'), saved: 'refresh-a' });
    const state = createAppState(null);
    state.session = authSession('a');
    state.codeInput = 'TAM-X';
    state.nameInput = 'Миша';
    return { ...rig, state };
  }

  it('during a call leaves the call before the logout request is sent', async () => {
    const { api, net, state } = signedIn();
    state.callStatus = 'reconnecting';
    const order: string[] = [];
    net.reply(() => {
      order.push('logout request');
      return textReply(204, null);
    });
    const leaveCall = vi.fn(async () => {
      await Promise.resolve();
      order.push('call left');
    });
    await signOut(state, api, leaveCall);
    expect(order).toEqual(['call left', 'logout request']);
    expect(state.session).toBeNull();
  });

  it('outside a call does not leave one', async () => {
    const { api, net, state } = signedIn();
    net.reply(textReply(204, null));
    const leaveCall = vi.fn(async () => undefined);
    await signOut(state, api, leaveCall);
    expect(leaveCall).not.toHaveBeenCalled();
  });

  it.each([
    ['with network', textReply(204, null) as Response | Error],
    ['without network', new TypeError('fetch failed') as Response | Error],
  ])('%s: sign-in screen with empty fields, vault emptied, no tokens', async (_name, reply) => {
    const { api, net, bridge, state } = signedIn();
    net.reply(reply);
    await signOut(state, api, async () => undefined);
    expect(state.session).toBeNull();
    expect([state.codeInput, state.nameInput]).toEqual(['', '']);
    expect(bridge.saved).toBeNull();
    expect(api.heldRefreshToken).toBeNull();
    expect(state.errorText).toBe('');
  });

  it('when the host cannot empty the vault: signed out all the same, and the sign-in screen says so', async () => {
    const { api, net, bridge, state } = signedIn();
    bridge.failures.set('clear_saved_session', 'Access is denied.');
    net.reply(textReply(204, null));
    await signOut(state, api, async () => undefined);
    expect(state.session).toBeNull();
    expect(api.heldRefreshToken).toBeNull();
    expect(state.errorText).toBe(SIGN_OUT_NOT_CLEARED_TEXT);
  });
});

describe('a sign-out leaves nothing of the user behind', () => {
  const ROOM = { id: 'r1', name: 'Дача', members: 3 };
  // What a signed-in user may have left in each field; every field a sign-in brings must
  // have a value here (the type asks for it).
  const USED: { [K in SignInField]: AppStateData[K] } = {
    session: authSession('a'),
    roomList: [ROOM],
    selectedRoom: ROOM,
    nameInput: 'Миша',
    codeInput: 'TAM-X',
    chatLines: [
      { id: 1, senderId: 's', name: 'Аня', own: false, time: 1, text: 'привет', action: false, toMeOnly: false },
    ],
    chatUnread: 2,
    chatOpen: true,
    dialogErrorText: 'Не удалось создать приглашение',
    noticeText: 'Камера не подключена',
    createRoomOpen: true,
    newRoomName: 'Новая',
    joinByCodeOpen: true,
    joinCodeInput: 'TAM-Y',
    inviteDialogOpen: true,
    generatedCode: 'TAM-SECRET',
    pendingInvitations: [{ id: 'i1', roomId: 'r1', roomName: 'Дача', expiresAt: 1 }],
    memberList: [{ id: 'u1', name: 'Аня', owner: true }],
    devicesDialogOpen: true,
    presenceRooms: [{ roomId: 'r1', since: 1, people: [] }],
  };

  const flows = {
    'the user signs out': async (state: ReturnType<typeof createAppState>) => {
      const { api, net } = createTestRig({ tokens: authSession('a'), saved: 'refresh-a' });
      net.reply(textReply(204, null));
      await signOut(state, api, async () => undefined);
    },
    'the renewal is refused': (state: ReturnType<typeof createAppState>) =>
      endRefusedSession(state, async () => undefined),
  };

  const cases = Object.keys(flows).flatMap((flow) =>
    (Object.keys(USED) as SignInField[]).map((field) => [flow as keyof typeof flows, field] as const),
  );

  it.each(cases)('%s: %s is as a fresh start has it', async (flow, field) => {
    const state = createAppState(null);
    Object.assign(state, USED);
    await flows[flow](state);
    expect(state[field]).toEqual(createAppState(null)[field]);
  });
});
