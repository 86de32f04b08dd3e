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

/** A user as the conference connection lists it: the name and the data it set on itself. */
export interface ConferenceUser {
  username?: string | null;
  data?: Record<string, unknown> | null;
}

/**
 * One participant per user, in the users table's order. A user's streams are kept apart:
 * the camera stream (camera and microphone: the voice always plays from it) and the shared
 * screen, which is shown large while it exists. After a reconnection the server offers a
 * user's streams again in no fixed order, so the kind is told by the label, never by order;
 * of two streams of the same kind the one added last wins. A user that sends a stream of
 * another label (no camera label) has it taken as the camera stream when no camera stream
 * is there. Camera off and microphone off come from the user's data ("camera": false,
 * "microphone": false); anything else there means on.
 */
export function buildParticipants(
  users: Iterable<[string, ConferenceUser]>,
  records: Iterable<RemoteStreamRecord>,
): Participant[] {
  const cameras = new Map<string, RemoteStreamRecord>();
  const screens = new Map<string, RemoteStreamRecord>();
  for (const record of records) {
    const colon = record.id.indexOf(':');
    const publisher = colon < 0 ? record.id : record.id.slice(0, colon);
    (record.label === SCREEN_LABEL ? screens : cameras).set(publisher, record);
  }
  return Array.from(users, ([id, user]) => {
    const camera = cameras.get(id) ?? null;
    const screen = screens.get(id) ?? null;
    const shown = screen ?? camera;
    return {
      id,
      name: user.username ?? '',
      stream: shown?.stream ?? null,
      label: shown?.label ?? null,
      camera: camera?.stream ?? null,
      screen: screen?.stream ?? null,
      cameraOff: user.data?.['camera'] === false,
      micOff: user.data?.['microphone'] === false,
    };
  });
}

/**
 * Empties participants of their media once the call that listed them has ended. Whoever
 * still holds the list then holds names only: no stream, and through it no track or decoder.
 */
export function releaseParticipants(participants: Iterable<Participant>): void {
  for (const participant of participants) {
    participant.stream = null;
    participant.camera = null;
    participant.screen = null;
    participant.label = null;
  }
}
