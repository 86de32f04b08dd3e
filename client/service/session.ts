// Sign-in by invitation and the silent restore at start. The host keeps the refresh token
// in its vault; it is written only here, after an activation and after a restore.

import type { ApiClient } from './apiClient';
import type { AuthSession } from './types';

/**
 * Restores the saved sign-in: the saved refresh token is renewed once and the new one is
 * saved. Resolves with null (no session) when nothing is saved or the restore did not work;
 * rejects only when the host cannot answer `load_saved_session` (or there is no host).
 */
export async function restoreSession(api: ApiClient): Promise<AuthSession | null> {
  const saved = await api.host.loadSavedSession();
  if (saved === null) return null;

  api.holdRefreshToken(saved);
  try {
    const session = await api.refreshSession();
    api.setTokens(session);
    await api.host.saveSession(session.refreshToken);
    return session;
  } catch {
    // A refused refresh has already emptied the vault; an unreachable service or a failed
    // save keeps the saved token, so the next start tries again. No message either way.
    api.clearTokens();
    return null;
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
