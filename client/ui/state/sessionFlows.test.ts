import { describe, expect, it, vi } from 'vitest';
import { jsonReply, textReply } from '../../testing/service/fakeFetch';
import { authSession, createTestRig } from '../../testing/service/testRig';
import { createAppState } from './appState';
import { endRefusedSession, runStartupRestore, signOut, submitSignIn } from './sessionFlows';
import { NOT_SAVED_TEXT, SERVICE_TEXTS, SESSION_REFUSED_TEXT, SIGN_OUT_NOT_CLEARED_TEXT } from '../texts';

describe('runStartupRestore', () => {
  it('a saved sign-in restores the session and ends the loading screen', async () => {
    const { api, net } = createTestRig({ saved: 'refresh-saved' });
    net.reply(jsonReply(200, authSession('new')));
    const state = createAppState(null);
    await runStartupRestore(state, api);
    expect(state.session?.user.name).toBe('Саша new');
    expect(state.restoring).toBe(false);
    expect(state.errorText).toBe('');
  });

  it.each([
    ['nothing saved', null, null],
    ['the host cannot load', 'The data is invalid.', null],
    ['the service is unreachable', null, 'refresh-saved'],
  ])('%s: sign-in screen, no message', async (_name, loadFailure, saved) => {
    const { api, net, bridge } = createTestRig({ saved });
    if (loadFailure !== null) bridge.failures.set('load_saved_session', loadFailure);
    net.reply(new TypeError('fetch failed'));
    const state = createAppState(null);
    await runStartupRestore(state, api);
    expect(state.session).toBeNull();
    expect(state.restoring).toBe(false);
    expect(state.errorText).toBe('');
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
