// Sign-in by invitation and the silent restore at start. The host keeps the refresh token
// in its vault; it is written only here, after an activation and after a restore.

import type { ApiClient } from './apiClient';
import { ServiceError } from './errors';
import type { AuthSession } from './types';

/** What the restore at start came to. */
export type Restore =
  /** Nothing saved (or an empty text): the sign-in screen. */
  | { kind: 'none' }
  /** Signed in; `saved` is false when the host could not keep the renewed sign-in. */
  | { kind: 'restored'; session: AuthSession; saved: boolean }
  /** The service refused the saved sign-in; the host has already emptied its vault. */
  | { kind: 'refused' }
  /** The service could not be asked (no network, an overload, a proxy's error): kept, try later. */
  | { kind: 'unreachable'; failure: ServiceError };

/**
 * Restores the saved sign-in: the saved refresh token is renewed once and the new one is
 * saved. Rejects only when the host cannot answer `load_saved_session` (or there is no
 * host). The service rotates the token at the renewal, so a host that cannot save the new
 * one does not undo the sign-in: this run goes on, and the next start may ask again.
 */
export async function restoreSession(api: ApiClient): Promise<Restore> {
  const saved = await api.host.loadSavedSession();
  if (saved === null) return { kind: 'none' };

  api.holdRefreshToken(saved);
  let session: AuthSession;
  try {
    session = await api.refreshSession();
  } catch (failure) {
    api.clearTokens();
    if (failure instanceof ServiceError && failure.kind !== 'refused' && failure.kind !== 'signed-out') {
      return { kind: 'unreachable', failure };
    }
    return { kind: 'refused' };
  }
  api.setTokens(session);
  try {
    await api.host.saveSession(session.refreshToken);
    return { kind: 'restored', session, saved: true };
  } catch (failure) {
    console.warn('Unable to save the renewed sign-in on the host:', failure);
    return { kind: 'restored', session, saved: false };
  }
}

/** A sign-in by invitation; `saved` is false when the host could not keep it for the next start. */
export interface Activation {
  session: AuthSession;
  saved: boolean;
}

/**
 * Activates an invitation code with the display name wanted. A 401 here is the service's
 * answer to the code, never a reason to refresh. The code is used up once the service
 * answered, so a host that cannot save the new refresh token does not undo the sign-in:
 * the tokens stay held for this run and the activation says it was not saved.
 */
export async function activateInvitation(api: ApiClient, code: string, name: string): Promise<Activation> {
  const body = JSON.stringify({ code: code.trim(), name: name.trim() });
  const session = (await api.apiRequest(
    '/invitations/activate',
    { method: 'POST', body },
    false,
  )) as unknown as AuthSession;
  api.setTokens(session);
  try {
    await api.host.saveSession(session.refreshToken);
    return { session, saved: true };
  } catch (failure) {
    console.warn('Unable to save the sign-in on the host:', failure);
    return { session, saved: false };
  }
}
