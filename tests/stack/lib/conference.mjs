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

  /** Opens the socket and completes the handshake. */
  static async open(url, { origin } = {}) {
    const socket = new WebSocket(url, origin ? { origin } : {});
    await new Promise((resolve, reject) => {
      socket.once('open', resolve);
      socket.once('error', reject);
      socket.once('unexpected-response', (req, res) => {
        req.destroy(); // with this listener set, ws leaves the refused request open
        reject(new Error(`HTTP ${res.statusCode}`));
      });
    });
    const conn = new ConferenceConnection(socket, randomBytes(8).toString('hex'));
    conn.send({ type: 'handshake', version: ['2'], id: conn.id });
    const reply = await conn.next((m) => m.type === 'handshake');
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

  close() {
    this.socket.close();
    return this.closed;
  }
}
