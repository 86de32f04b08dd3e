// nginx's request limit per client address on the API, /updates/ and /apt/: a flood from one address
// gets 429 in the service's error shape, while another address is served as before. The flood
// comes from coturn's address (192.0.2.11), which no other test sends from, so it spends
// only its own allowance.
import assert from 'node:assert/strict';
import { Agent, request } from 'node:https';
import { test } from 'node:test';
import { api, stack } from './lib/stack.mjs';

const agent = new Agent({ keepAlive: true, maxSockets: 64, localAddress: '192.0.2.11' });

function get(path) {
  return new Promise((resolve, reject) => {
    const req = request(new URL(path, stack.origin), { agent }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (text += d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on('error', reject);
    req.end();
  });
}

test('a flood from one address is limited; other addresses are not', async () => {
  for (const path of ['/updates/latest.json', '/v1/rooms', '/apt/dists/stable/InRelease']) {
    // Far beyond the allowance (a burst of ten seconds' worth, refilled meanwhile).
    const answers = await Promise.all(Array.from({ length: 1500 }, () => get(path)));
    const limited = answers.filter((a) => a.status === 429);
    assert.ok(limited.length > 0, `${path}: no 429 among ${answers.length}`);
    assert.ok(
      answers.some((a) => a.status !== 429),
      `${path}: even the first requests were refused`,
    );
    assert.match(JSON.parse(limited[0].text).error, /Слишком много запросов/);
    assert.ok(Number(limited[0].headers['retry-after']) > 0, path);
    // Another client address keeps its own allowance.
    assert.notEqual((await api('GET', path)).status, 429, `${path}: another address was limited`);
  }
  agent.destroy();
});
