// The service origin: one https origin for the REST API, the health endpoint and the rest.

/** One trailing "/" is not part of the origin ("https://x/" and "https://x" are the same). */
export function normaliseServiceOrigin(origin: string): string {
  return origin.endsWith('/') ? origin.slice(0, -1) : origin;
}

/** The origin built into this client (VITE_TAMSELL_SERVICE_ORIGIN at build time). */
export function builtInServiceOrigin(): string {
  const origin: unknown = import.meta.env.VITE_TAMSELL_SERVICE_ORIGIN;
  if (typeof origin !== 'string' || origin === '') {
    throw new Error('VITE_TAMSELL_SERVICE_ORIGIN is not set in this build');
  }
  return normaliseServiceOrigin(origin);
}

/** Percent-encodes an identifier for a path segment or a query value. */
export function encodeId(id: string | number): string {
  return encodeURIComponent(String(id));
}
