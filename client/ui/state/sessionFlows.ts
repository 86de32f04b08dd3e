// The flows behind the loading screen, the sign-in form and the sign-out button, as plain
// functions over the store so they run (and are tested) without any screen.

import type { ApiClient } from '../../service/apiClient';
import { activateInvitation, restoreSession } from '../../service/session';
import { runOperation } from '../operation';
import { NOT_SAVED_TEXT, SESSION_REFUSED_TEXT, SIGN_OUT_NOT_CLEARED_TEXT } from '../texts';
import type { AppState } from './appState';

/** Leaves the current call (the call engine's `leaveCall`); harmless outside a call. */
export type LeaveCall = () => Promise<void>;

/**
 * Start-up: restore the saved sign-in silently. Whatever happens (a session, none, or a host
 * that cannot answer), the loading screen ends and no message is shown.
 */
export async function runStartupRestore(state: AppState, api: ApiClient): Promise<void> {
  try {
    const session = await restoreSession(api);
    if (session !== null) state.session = session;
  } catch {
    // A failed restore is the same as no session: the sign-in screen appears.
  } finally {
    state.restoring = false;
  }
}

/**
 * The sign-in form's submit, with the two fields as typed (kept after a failure). The code
 * is used up once the service accepted it, so a host that could not save the sign-in keeps
 * the user signed in for this run and says the next start will ask again.
 */
export async function submitSignIn(state: AppState, api: ApiClient, showNotice: (text: string) => void): Promise<void> {
  const activation = await runOperation(state, () => activateInvitation(api, state.codeInput, state.nameInput));
  if (activation === undefined) return;
  state.session = activation.session;
  if (!activation.saved) showNotice(NOT_SAVED_TEXT);
}

/**
 * The service refused to renew the sign-in (access revoked, signed out elsewhere): the
 * call, if any, ends, and the sign-in screen says why. The tokens and the saved sign-in
 * are already gone.
 */
export async function endRefusedSession(state: AppState, leaveCall: LeaveCall): Promise<void> {
  if (state.session === null) return;
  try {
    await leaveCall();
  } catch {
    // Leaving only releases local things; the sign-in screen comes anyway.
  }
  state.session = null;
  state.errorText = SESSION_REFUSED_TEXT;
}

/**
 * The sign-out button: leave a running call first, end the session, then show the sign-in
 * screen. The tokens are forgotten whatever the host says, so the sign-in screen comes in
 * any case; when the host could not empty its saved sign-in, that screen says so (the next
 * start may sign in again).
 */
export async function signOut(state: AppState, api: ApiClient, leaveCall: LeaveCall): Promise<void> {
  if (state.inCall) {
    try {
      await leaveCall();
    } catch {
      // Leaving only releases local things; the user asked to go, so the sign-out goes on.
    }
  }
  let cleared = true;
  try {
    await api.logout();
  } catch (failure) {
    console.warn('Unable to clear the saved sign-in:', failure);
    cleared = false;
  }
  api.clearTokens();
  state.session = null;
  state.codeInput = '';
  state.nameInput = '';
  state.errorText = cleared ? '' : SIGN_OUT_NOT_CLEARED_TEXT;
}
