// What one member can make the stack's conference server hold (run through
// bench/conference-abuse.sh): UDP sockets and answers after 200 offers from one socket, whether
// a newcomer still gets a candidate, and the server's memory before and after 300 000 ICE
// candidates for one's own stream. TAMSELL_BENCH_WS and TAMSELL_BENCH_PID aim it at another
// conference server (e.g. an older build started by hand in the namespace).
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { join } from 'node:path';
import { ConferenceConnection } from '../tests/stack/lib/conference.mjs';
import { authorise, callCredentials, memberOf, ownerWithRoom, stack } from '../tests/stack/lib/stack.mjs';

const pid = process.env.TAMSELL_BENCH_PID ?? readFileSync(join(stack.dir, 'run/conference.pid'), 'utf8').trim();

function rssMiB() {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Math.round(Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024);
}

function udpSockets() {
  const inodes = new Set(
    readFileSync(`/proc/${pid}/net/udp`, 'utf8')
      .split('\n')
      .slice(1)
      .map((l) => l.trim().split(/\s+/)[9])
      .filter(Boolean),
  );
  return readdirSync(`/proc/${pid}/fd`).filter((fd) => {
    try {
      return inodes.has(/^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`))?.[1]);
    } catch {
      return false;
    }
  }).length;
}

async function joined(who) {
  const creds = await callCredentials(who);
  const auth = await authorise(creds);
  const conn = await ConferenceConnection.open(process.env.TAMSELL_BENCH_WS ?? creds.websocketUrl);
  const j = await conn.join(creds.group, { token: auth.text });
  if (j.kind !== 'join') throw new Error(JSON.stringify(j));
  return conn;
}

const owner = await ownerWithRoom('Анна');
const guest = await memberOf(owner, 'Борис');
const a = await joined(owner);
const sockets0 = udpSockets();
const ids = Array.from({ length: 200 }, (_, i) => `a${i}`);
for (const id of ids) a.offer(id);
const replies = await Promise.all(
  ids.map((id) => a.next((m) => (m.type === 'answer' || m.type === 'abort') && m.id === id, 60_000)),
);
await new Promise((r) => setTimeout(r, 2000));
const answered = replies.filter((m) => m.type === 'answer').length;
console.log(
  `200 offers from one socket: ${answered} answers, ${200 - answered} aborts, ` +
    `UDP sockets ${sockets0} -> ${udpSockets()}`,
);

const b = await joined(guest);
b.offer('b1');
const reply = await b.next((m) => m.id === 'b1', 10_000);
const ice = await b.next((m) => m.type === 'ice' && m.id === 'b1', 3000).catch(() => null);
const inSdp = /a=candidate/.test(reply.sdp ?? '');
console.log(`newcomer's offer: ${reply.type}, candidate: ${ice || inSdp ? 'yes' : 'none'}`);

const before = rssMiB();
const flood = 300_000;
for (let i = 0; i < flood; i++) {
  const candidate = `candidate:${i} 1 udp 2130706431 10.${(i >> 16) & 255}.${(i >> 8) & 255}.${i & 255} ${1024 + (i % 60000)} typ host`;
  a.send({ type: 'ice', id: 'a0', candidate: { candidate, sdpMid: '0', sdpMLineIndex: 0 } });
  if (i % 10_000 === 0) await new Promise((r) => setImmediate(r));
}
a.send({ type: 'ping' });
await a.next((m) => m.type === 'pong', 600_000);
console.log(`${flood} candidates for one's own stream: server RSS ${before} MiB -> ${rssMiB()} MiB`);
await Promise.all([a.close(), b.close()]);
