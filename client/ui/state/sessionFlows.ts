// The flows behind the loading screen, the sign-in form and the sign-out button, as plain
// functions over the store so they run (and are tested) without any screen.

import type { ApiClient } from '../../service/apiClient';
import { activateInvitation, restoreSession, type Restore } from '../../service/session';
import { runOperation } from '../operation';
import { NOT_SAVED_TEXT, RESTORE_LATER_TEXT, SESSION_REFUSED_TEXT, SIGN_OUT_NOT_CLEARED_TEXT } from '../texts';
import { forgetSignIn, type AppState } from './appState';

/** Leaves the current call (the call engine's `leaveCall`); harmless outside a call. */
export type LeaveCall = () => Promise<void>;

/** How long the sign-in screen waits before asking an unreachable service again. */
export const RESTORE_RETRY_MS = 15_000;

export interface RestoreTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const pageTimers: RestoreTimers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * Start-up: restore the saved sign-in. Whatever happens the loading screen ends. A saved
 * sign-in the service could not be asked about (no network, an overload) is kept: the
 * sign-in screen says so and asks again every RESTORE_RETRY_MS until it works, the service
 * refuses (then the screen says the sign-in is no longer valid), or the user signs in by
 * code. A host that cannot answer counts as nothing saved.
 */
export class StartupRestore {
  private timer: unknown = null;
  private stopped = false;

  constructor(
    private readonly state: AppState,
    private readonly api: ApiClient,
    private readonly showNotice: (text: string) => void,
    private readonly timers: RestoreTimers = pageTimers,
  ) {}

  async run(): Promise<void> {
    let restore: Restore;
    try {
      restore = await restoreSession(this.api);
    } catch {
      restore = { kind: 'none' };
    } finally {
      this.state.restoring = false;
    }
    // Signed in by code meanwhile, or the view went away: this attempt's answer is dropped.
    if (this.stopped || this.state.session !== null) return;
    if (restore.kind === 'restored') {
      if (this.state.errorText === RESTORE_LATER_TEXT) this.state.errorText = '';
      this.state.session = restore.session;
      if (!restore.saved) this.showNotice(NOT_SAVED_TEXT);
    } else if (restore.kind === 'unreachable') {
      console.warn('The saved sign-in could not be renewed yet:', restore.failure.kind, restore.failure.detail);
      this.state.errorText = RESTORE_LATER_TEXT;
      this.timer = this.timers.setTimeout(() => {
        this.timer = null;
        void this.run();
      }, RESTORE_RETRY_MS);
    } else if (restore.kind === 'refused') {
      // The user had a sign-in and it is gone: the sign-in screen says why.
      this.state.errorText = SESSION_REFUSED_TEXT;
    } else if (this.state.errorText === RESTORE_LATER_TEXT) {
      this.state.errorText = '';
    }
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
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
  forgetSignIn(state);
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
  forgetSignIn(state);
  state.errorText = cleared ? '' : SIGN_OUT_NOT_CLEARED_TEXT;
}
