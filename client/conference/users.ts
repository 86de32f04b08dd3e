import type { ConnectionCore, StreamSummary, UserRecord } from './core';

export type { StreamSummary, UserRecord } from './core';

export function emptyMap<T>(): Record<string, T> {
  return Object.create(null) as Record<string, T>;
}

export function newUserRecord(username: unknown, permissions: unknown, data: unknown): UserRecord {
  return {
    username: typeof username === 'string' ? username : null,
    permissions: stringList(permissions),
    data: isPlainObject(data) ? data : {},
    streams: emptyMap(),
  };
}

export function stringList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function sameSummary(a: StreamSummary, b: StreamSummary): boolean {
  const labels = Object.keys(a);
  if (labels.length !== Object.keys(b).length) return false;
  return labels.every((label) => {
    const kindsA = a[label];
    const kindsB = b[label];
    if (!kindsA || !kindsB) return false;
    const kinds = Object.keys(kindsA);
    return kinds.length === Object.keys(kindsB).length && kinds.every((k) => kindsB[k]);
  });
}

/**
 * Rebuilds which track kinds a user publishes under which label: the client's own up
 * streams, or the down streams whose source is that user. Returns whether it changed,
 * so the caller knows to announce a "change" of the user.
 */
export function recomputeUserStreams(sc: ConnectionCore, id: string): boolean {
  const user = sc.users.get(id);
  if (!user) {
    sc.log('recomputing streams for unknown user', id);
    return false;
  }
  const streams = id === sc.id ? [...sc.up.values()] : [...sc.down.values()].filter((s) => s.source === id);
  const summary: StreamSummary = emptyMap();
  for (const stream of streams) {
    if (!stream.stream) continue;
    const label = stream.label ?? '';
    const kinds = (summary[label] ??= emptyMap<true>());
    for (const track of stream.stream.getTracks()) kinds[track.kind] = true;
  }
  const changed = !sameSummary(user.streams, summary);
  user.streams = summary;
  return changed;
}
