// The media received in a call and the participant list made from it.

export interface Participant {
  id: string;
  name: string;
  stream: MediaStream | null;
  label: string | null;
}

export interface RemoteStreamRecord {
  id: string;
  stream: MediaStream;
  label: string | null;
}

/** Publisher id, a colon and the label; a source-less stream is filed under "remote". */
export function remoteStreamKey(source: string | null | undefined, label: string | null | undefined): string {
  return `${source || 'remote'}:${label || 'camera'}`;
}

/**
 * One participant per user, in the users table's order, each with the stream whose key
 * was added last among that user's records (a shared screen wins over the camera, and
 * the camera comes back when the screen ends).
 */
export function buildParticipants(
  users: Iterable<[string, { username?: string | null }]>,
  records: Iterable<RemoteStreamRecord>,
): Participant[] {
  const byPublisher = new Map<string, RemoteStreamRecord>();
  for (const record of records) {
    const colon = record.id.indexOf(':');
    byPublisher.set(colon < 0 ? record.id : record.id.slice(0, colon), record);
  }
  return Array.from(users, ([id, user]) => {
    const record = byPublisher.get(id);
    return { id, name: user.username ?? '', stream: record?.stream ?? null, label: record?.label ?? null };
  });
}
