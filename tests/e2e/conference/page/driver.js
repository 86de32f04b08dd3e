// Drives the global ServerConnection of /galene/protocol.js for the browser tests; the
// test calls these through page.evaluate and reads back plain JSON.
'use strict';
/* global ServerConnection -- from /galene/protocol.js, loaded before this script */

function waitFor(predicate, what, ms = 20000) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const poll = () => {
      let value;
      try {
        value = predicate();
      } catch (error) {
        reject(error);
        return;
      }
      if (value) resolve(value);
      else if (Date.now() - started > ms) reject(new Error(`timed out waiting for ${what}`));
      else setTimeout(poll, 50);
    };
    poll();
  });
}

function iceUfrag(sdp) {
  const match = /a=ice-ufrag:(\S+)/.exec(sdp || '');
  return match ? match[1] : null;
}

window.e2e = {
  sc: null,
  sent: [],
  log: [],
  down: [],
  up: null,
  completed: 0,

  /** Connects and joins the group the way the call session does. */
  join(credentials) {
    const sc = new ServerConnection();
    this.sc = sc;
    const send = sc.send.bind(sc);
    sc.send = (message) => {
      this.sent.push(message.type + (message.kind ? `:${message.kind}` : ''));
      send(message);
    };
    sc.onpeerconnection = () => ({
      iceServers: [...((sc.rtcConfiguration && sc.rtcConfiguration.iceServers) || []), ...credentials.iceServers],
      iceTransportPolicy: 'all',
    });
    sc.ondownstream = (stream) => {
      if (!this.down.some((entry) => entry.stream === stream)) {
        this.down.push({ stream, offers: 0, closed: null, tracks: [] });
      }
      const entry = this.down.find((e) => e.stream === stream);
      entry.offers += 1;
      stream.ondowntrack = (track) => entry.tracks.push(track.kind);
      stream.onclose = (replace) => (entry.closed = { replace });
      stream.onerror = (error) => this.log.push(`down stream error: ${error}`);
    };
    return new Promise((resolve, reject) => {
      sc.onconnected = () => {
        sc.join(credentials.group, credentials.username, {
          type: 'authServer',
          authServer: credentials.authServer,
          location: credentials.groupLocation,
          password: credentials.joinCode,
        }).catch(reject);
      };
      sc.onjoined = (kind, group, permissions, status, data, error, message) => {
        this.log.push(`joined ${kind} ${group}`);
        if (kind === 'join') {
          sc.request({ '': ['audio', 'video'] });
          resolve({ id: sc.id, group: sc.group, username: sc.username, permissions: sc.permissions });
        } else if (kind === 'fail') {
          reject(new Error(`join refused: ${message || error}`));
        }
      };
      sc.onerror = (error) => this.log.push(`error: ${error}`);
      sc.onclose = (code, reason) => {
        this.log.push(`closed ${code} ${reason}`);
        reject(new Error(`closed ${code} ${reason}`));
      };
      sc.connect(credentials.websocketUrl);
    });
  },

  users() {
    return [...this.sc.users.entries()].map(([id, user]) => ({ id, username: user.username, streams: user.streams }));
  },

  /** Publishes camera and microphone as the up stream "camera". */
  async publish() {
    const media = await navigator.mediaDevices.getUserMedia({ audio: true, video: true });
    const up = this.sc.newUpStream('camera');
    this.up = up;
    up.label = 'camera';
    up.onerror = (error) => this.log.push(`up stream error: ${error}`);
    up.onnegotiationcompleted = () => (this.completed += 1);
    up.setStream(media);
    for (const track of media.getTracks()) up.pc.addTrack(track, media);
    await waitFor(() => this.completed >= 1, 'the first answer');
    await waitFor(() => ['connected', 'completed'].includes(up.pc.iceConnectionState), 'ICE of the up stream');
    return {
      id: up.id,
      kinds: media
        .getTracks()
        .map((t) => t.kind)
        .sort(),
    };
  },

  /** A plain renegotiation of the up stream (same ICE credentials). */
  async renegotiate() {
    const before = this.completed;
    await this.up.negotiate();
    await waitFor(() => this.completed > before, 'the renegotiated answer');
    return this.sent.filter((t) => t === 'offer:renegotiate').length;
  },

  /** An ICE restart of the up stream; returns the ICE user fragments before and after. */
  async restartIce() {
    const up = this.up;
    const before = iceUfrag(up.pc.localDescription.sdp);
    const completed = this.completed;
    up.restartIce();
    await waitFor(() => this.completed > completed, 'the answer to the ICE restart');
    await waitFor(() => ['connected', 'completed'].includes(up.pc.iceConnectionState), 'ICE after the restart');
    return { before, after: iceUfrag(up.pc.localDescription.sdp) };
  },

  /** Asks the server to restart ICE on the first down stream. */
  async restartDownIce() {
    const entry = this.down[0];
    const offers = entry.offers;
    const answers = this.sent.filter((t) => t === 'answer').length;
    entry.stream.restartIce();
    await waitFor(() => entry.offers > offers, 'a new offer from the server');
    await waitFor(() => this.sent.filter((t) => t === 'answer').length > answers, 'the answer to the new offer');
    await waitFor(
      () => ['connected', 'completed'].includes(entry.stream.pc.iceConnectionState),
      'ICE of the down stream',
    );
    return this.sent.filter((t) => t === 'renegotiate').length;
  },

  /** Bytes received so far over every open down stream, by track kind. */
  async received() {
    const bytes = { audio: 0, video: 0 };
    for (const { stream, closed } of this.down) {
      if (closed) continue;
      const report = await stream.pc.getStats();
      report.forEach((entry) => {
        if (entry.type === 'inbound-rtp' && entry.kind in bytes) bytes[entry.kind] += entry.bytesReceived || 0;
      });
    }
    return bytes;
  },

  downStreams() {
    return this.down.map(({ stream, offers, closed, tracks }) => ({
      id: stream.id,
      label: stream.label,
      source: stream.source,
      username: stream.username,
      offers,
      closed,
      tracks: [...tracks].sort(),
      inTable: this.sc.down.get(stream.id) === stream,
    }));
  },

  closeUp() {
    this.up.close();
    return this.sent.filter((t) => t === 'close').length;
  },

  leave() {
    if (this.sc) this.sc.close();
  },

  waitFor,
};
