// The media received in a call and the participant list made from it.

export interface Participant {
  id: string;
  name: string;
  /** The stream the card shows large: the shared screen while there is one, else the camera stream. */
  stream: MediaStream | null;
  label: string | null;
  /** The person's camera-and-microphone stream: their voice always plays from this one. */
  camera: MediaStream | null;
  /** Their shared screen, while they share one. */
  screen: MediaStream | null;
  /** What the person says of themselves through their user data: camera off, microphone muted. */
  cameraOff: boolean;
  micOff: boolean;
}

export interface RemoteStreamRecord {
  id: string;
  stream: MediaStream;
  label: string | null;
  /** The peer connection that carries it, for the link-quality badge. */
  pc?: Pick<RTCPeerConnection, 'getStats'>;
}

/** Publisher id, a colon and the label; a source-less stream is filed under "remote". */
export function remoteStreamKey(source: string | null | undefined, label: string | null | undefined): string {
  return `${source || 'remote'}:${label || 'camera'}`;
}

const SCREEN_LABEL = 'screenshare';

/**
 * One participant per user, in the users table's order, each with the stream whose key
 * was added last among that user's records, except that a shared screen always wins over
 * the user's other streams: after a reconnection the server offers a user's camera and
 * screen again in no fixed order, and the screen must not hide behind the camera. When the
 * screen ends, the camera comes back.
 */
export function buildParticipants(
  users: Iterable<[string, { username?: string | null }]>,
  records: Iterable<RemoteStreamRecord>,
): Participant[] {
  const byPublisher = new Map<string, RemoteStreamRecord>();
  for (const record of records) {
    const colon = record.id.indexOf(':');
    const publisher = colon < 0 ? record.id : record.id.slice(0, colon);
    if (byPublisher.get(publisher)?.label === SCREEN_LABEL && record.label !== SCREEN_LABEL) continue;
    byPublisher.set(publisher, record);
  }
  return Array.from(users, ([id, user]) => {
    const record = byPublisher.get(id);
    return {
      id,
      name: user.username ?? '',
      stream: record?.stream ?? null,
      label: record?.label ?? null,
      camera: null,
      screen: null,
      cameraOff: false,
      micOff: false,
    };
  });
}
