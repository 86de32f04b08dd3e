// The client address the service limits code attempts by, as it arrives through nginx: two
// clients of their own addresses in the namespace, one of them writing X-Forwarded-For
// itself to dodge the limit or to spend a victim's budget.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { request } from 'node:https';
import { randomInt } from 'node:crypto';
import { after, before, test } from 'node:test';
import { stack } from './lib/stack.mjs';

// Fresh addresses each run: a budget spent by an earlier run stays spent for ten minutes.
const base = randomInt(100, 240);
const guesser = `192.0.2.${base}`;
const victim = `192.0.2.${base + 1}`;
const budget = 20; // the service's default attempts per address and window
const ip = (...args) => execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });

before(() => {
  for (const address of [guesser, victim]) ip('addr', 'add', `${address}/32`, 'dev', 'tsl0');
});
after(() => {
  for (const address of [guesser, victim]) ip('addr', 'del', `${address}/32`, 'dev', 'tsl0');
});

// One activation with an unknown code through nginx, sent from `from`.
function attempt(from, headers = {}) {
  const body = JSON.stringify({ code: 'TAM-2222-3333-4444', name: 'Угадайка' });
  const url = new URL('/v1/invitations/activate', stack.origin);
  return new Promise((resolve, reject) => {
    const req = request(
      url,
      {
        method: 'POST',
        localAddress: from,
        agent: false,
        timeout: 10_000,
        headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), ...headers },
      },
      (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode));
      },
    );
    req.on('timeout', () => req.destroy(new Error('no answer in 10 s')));
    req.on('error', reject);
    req.end(body);
  });
}

test('a guesser spends only its own budget, whatever X-Forwarded-For it writes', async () => {
  // Every guess claims to come from the victim: were the header believed, the victim would
  // be locked out and the guesser never.
  for (let i = 0; i < budget; i++)
    assert.equal(await attempt(guesser, { 'X-Forwarded-For': victim }), 404, `guess ${i}`);
  // Spent: a made-up address, a list or the other header does not get it a new budget.
  for (const forged of [
    { 'X-Forwarded-For': '203.0.113.7' },
    { 'X-Forwarded-For': `203.0.113.8, ${victim}` },
    { 'X-Real-IP': '203.0.113.9' },
  ]) {
    assert.equal(await attempt(guesser, forged), 429, JSON.stringify(forged));
  }
  // The client at the other address still has its whole budget.
  assert.equal(await attempt(victim), 404);
});
