// The flows behind the loading screen, the sign-in form and the sign-out button, as plain
// functions over the store so they run (and are tested) without any screen.

import type { ApiClient } from '../../service/apiClient';
import { activateInvitation, restoreSession } from '../../service/session';
import { describeError } from '../../call/describe-error';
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

/** The sign-in form's submit, with the two fields as typed. */
export async function submitSignIn(state: AppState, api: ApiClient): Promise<void> {
  state.busy = true;
  state.errorText = '';
  try {
    state.session = await activateInvitation(api, state.codeInput, state.nameInput);
  } catch (failure) {
    // The fields keep what the user typed.
    state.errorText = describeError(failure);
  } finally {
    state.busy = false;
  }
}

/**
 * The sign-out button: leave a running call first, end the session, then show the sign-in
 * screen. When the host cannot empty its saved sign-in the screens stay as they are, without
 * a message (the tokens are already forgotten).
 */
export async function signOut(state: AppState, api: ApiClient, leaveCall: LeaveCall): Promise<void> {
  if (state.inCall) {
    try {
      await leaveCall();
    } catch {
      // Leaving only releases local things; the user asked to go, so the sign-out goes on.
    }
  }
  try {
    await api.logout();
  } catch {
    return;
  }
  api.clearTokens();
  state.session = null;
  state.codeInput = '';
  state.nameInput = '';
}
