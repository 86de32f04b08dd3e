// A minimal client of the conference protocol (version "2"), enough to check what the
// stack's conference server answers: handshake, join with a token, the users table, pings.
import { randomBytes } from 'node:crypto';
import WebSocket from 'ws';

export class ConferenceConnection {
  constructor(socket, id) {
    this.socket = socket;
    this.id = id;
    this.inbox = [];
    this.waiters = [];
    this.closed = new Promise((resolve) => socket.once('close', (code) => resolve(code)));
    socket.on('message', (data) => {
      const message = JSON.parse(String(data));
      const i = this.waiters.findIndex((w) => w.match(message));
      if (i >= 0) this.waiters.splice(i, 1)[0].resolve(message);
      else this.inbox.push(message);
    });
  }

  /**
   * Opens the socket and sends the handshake (with a fresh id unless one is given); resolves
   * once the server's handshake came, or with the server's refusal when `refusable` is set.
   */
  static async open(url, { origin, id = randomBytes(8).toString('hex'), refusable = false } = {}) {
    const socket = new WebSocket(url, origin ? { origin } : {});
    await new Promise((resolve, reject) => {
      socket.once('open', resolve);
      socket.once('error', reject);
      socket.once('unexpected-response', (req, res) => {
        req.destroy(); // with this listener set, ws leaves the refused request open
        reject(new Error(`HTTP ${res.statusCode}`));
      });
    });
    const conn = new ConferenceConnection(socket, id);
    conn.send({ type: 'handshake', version: ['2'], id: conn.id });
    const reply = await conn.next((m) => m.type === 'handshake' || (refusable && m.type === 'usermessage'));
    if (reply.type === 'usermessage') return { refused: reply, closed: conn.closed };
    if (!Array.isArray(reply.version) || !reply.version.includes('2')) {
      throw new Error(`unexpected handshake ${JSON.stringify(reply)}`);
    }
    return conn;
  }

  send(message) {
    this.socket.send(JSON.stringify(message));
  }

  /** The first message (already received or still to come) that matches. */
  next(match, timeoutMs = 5000) {
    const i = this.inbox.findIndex(match);
    if (i >= 0) return Promise.resolve(this.inbox.splice(i, 1)[0]);
    return new Promise((resolve, reject) => {
      const waiter = { match, resolve };
      this.waiters.push(waiter);
      setTimeout(() => {
        const at = this.waiters.indexOf(waiter);
        if (at >= 0) {
          this.waiters.splice(at, 1);
          reject(new Error(`no matching message within ${timeoutMs} ms; got ${JSON.stringify(this.inbox)}`));
        }
      }, timeoutMs).unref();
    });
  }

  /** Sends a join with the given credentials and resolves with the "joined" answer. */
  async join(group, credentials) {
    this.send({ type: 'join', kind: 'join', group, ...credentials });
    return this.next((m) => m.type === 'joined');
  }

  /** Offers an up stream of one audio track (an offer as a browser makes it, no media). */
  offer(id) {
    const secret = () => randomBytes(16).toString('base64url');
    const sdp = [
      'v=0',
      `o=- ${Date.now()} 1 IN IP4 0.0.0.0`,
      's=-',
      't=0 0',
      'a=group:BUNDLE 0',
      'm=audio 9 UDP/TLS/RTP/SAVPF 111',
      'c=IN IP4 0.0.0.0',
      `a=ice-ufrag:${secret().slice(0, 8)}`,
      `a=ice-pwd:${secret()}`,
      `a=fingerprint:sha-256 ${[...randomBytes(32)].map((b) => b.toString(16).padStart(2, '0')).join(':')}`,
      'a=setup:actpass',
      'a=mid:0',
      'a=sendonly',
      'a=rtcp-mux',
      'a=rtpmap:111 opus/48000/2',
      `a=msid:${id} audio`,
      '',
    ].join('\r\n');
    this.send({ type: 'offer', id, label: 'camera', sdp });
  }

  close() {
    this.socket.close();
    return this.closed;
  }
}
