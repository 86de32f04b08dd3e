import { ConferenceError } from './errors';

export interface PasswordCredentials {
  type: 'password';
  password: string;
}
export interface TokenCredentials {
  type: 'token';
  token: string;
}
export interface AuthServerCredentials {
  type: 'authServer';
  authServer: string;
  location: string;
  password: string;
}
export type Credentials = string | PasswordCredentials | TokenCredentials | AuthServerCredentials;

/** What a join presents: exactly one of the two. */
export type JoinSecret = { password: string } | { token: string };

/**
 * Turns the credentials of a join into the field it carries. The authorisation server
 * either waves the join through with the join code as password (204) or hands out a
 * signed token that the conference server checks on its own.
 */
export async function joinSecret(
  credentials: Credentials,
  username: string | undefined,
  fetcher: typeof fetch,
): Promise<JoinSecret> {
  if (typeof credentials === 'string') return { password: credentials };
  const type = (credentials as { type?: unknown }).type;
  switch (credentials.type) {
    case 'password':
      return { password: credentials.password };
    case 'token':
      return { token: credentials.token };
    case 'authServer':
      return askAuthServer(credentials, username, fetcher);
    default:
      throw new ConferenceError(`Unknown credentials type ${String(type)}`);
  }
}

async function askAuthServer(
  credentials: AuthServerCredentials,
  username: string | undefined,
  fetcher: typeof fetch,
): Promise<JoinSecret> {
  // A network failure propagates as the HTTP client's own error.
  const response = await fetcher(credentials.authServer, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      location: credentials.location,
      username,
      password: credentials.password,
    }),
  });
  if (!response.ok) {
    throw new ConferenceError(`The authorisation server said ${response.status} ${response.statusText}`);
  }
  if (response.status === 204) return { password: credentials.password };
  const header = response.headers.get('Content-Type');
  if (!header) throw new ConferenceError("The authorisation server didn't return a content type");
  const contentType = (header.split(';')[0] ?? '').trim();
  if (contentType.toLowerCase() !== 'application/jwt') {
    throw new ConferenceError(`The authorisation server returned ${contentType}`);
  }
  const token = await response.text();
  if (!token) throw new ConferenceError('The authorisation server returned an empty token');
  return { token };
}
