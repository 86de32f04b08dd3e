// Where a join's time goes: the first moment of each step after the click, read by
// bench/call-bench.mjs. The page's platform objects are wrapped (fetch, getUserMedia,
// WebSocket, RTCPeerConnection), so the real client layer runs unchanged underneath.

/** Step name → ms after the click; only a step's first occurrence in a join counts. */
const steps: Record<string, number> = {};
let clickedAt = 0;

function mark(step: string): void {
  if (clickedAt > 0) steps[step] ??= performance.now() - clickedAt;
}

/** A new join starts: forget the last one's steps. */
export function startJoin(): void {
  clickedAt = performance.now();
  for (const key of Object.keys(steps)) delete steps[key];
}

export function joinSteps(): Record<string, number> {
  return { ...steps };
}

export { mark as markJoinStep };

// The service's call credentials and the conference authorisation server: the two requests
// a join makes before it can present itself to the conference server.
function requestStep(path: string): string | null {
  if (path.endsWith('/calls/credentials')) return 'credentials';
  if (path.endsWith('/galene/auth')) return 'auth';
  return null;
}

export function installJoinTimeline(): void {
  const pageFetch = globalThis.fetch;
  globalThis.fetch = async (input, init) => {
    const step = requestStep(new URL(input instanceof Request ? input.url : String(input)).pathname);
    if (step) mark(`${step} sent`);
    const response = await pageFetch(input, init);
    if (step) mark(`${step} answered`);
    return response;
  };

  const media = navigator.mediaDevices;
  const getUserMedia = media.getUserMedia.bind(media);
  media.getUserMedia = async (constraints) => {
    mark('capture start');
    const stream = await getUserMedia(constraints);
    mark('capture end');
    return stream;
  };

  const PageSocket = globalThis.WebSocket;
  globalThis.WebSocket = class extends PageSocket {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(url, protocols);
      mark('socket new');
      this.addEventListener('open', () => mark('socket open'));
      this.addEventListener('message', (event: MessageEvent) => {
        const type = messageType(event.data);
        if (type) mark(`got ${type}`);
      });
    }
    override send(data: string | ArrayBufferLike | Blob | ArrayBufferView): void {
      const type = messageType(data);
      if (type) mark(`sent ${type}`);
      super.send(data);
    }
  };

  const PagePeer = globalThis.RTCPeerConnection;
  globalThis.RTCPeerConnection = class extends PagePeer {
    /** "down" once the server offered (an incoming stream), "up" for the own streams. */
    private way = 'up';
    constructor(configuration?: RTCConfiguration) {
      super(configuration);
      this.addEventListener('iceconnectionstatechange', () => {
        if (this.iceConnectionState === 'connected') mark(`${this.way} ice connected`);
      });
      this.addEventListener('connectionstatechange', () => {
        if (this.connectionState === 'connected') mark(`${this.way} dtls connected`);
      });
      this.addEventListener('track', () => mark(`${this.way} track`));
    }
    override setRemoteDescription(description: RTCSessionDescriptionInit): Promise<void> {
      if (description.type === 'offer') this.way = 'down';
      return super.setRemoteDescription(description);
    }
  };
}

// The protocol messages that mark a step of the join: the handshake, the join and its
// answer, the first offer and answer each way.
function messageType(data: unknown): string | null {
  if (typeof data !== 'string') return null;
  try {
    const message = JSON.parse(data) as { type?: string; kind?: string };
    if (message.type === 'join' || message.type === 'joined') return `${message.type}:${message.kind ?? ''}`;
    if (['handshake', 'offer', 'answer'].includes(String(message.type))) return String(message.type);
  } catch {
    // Not a protocol message.
  }
  return null;
}
