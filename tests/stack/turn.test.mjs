// coturn with the service's REST-style credentials: what the service hands out works for a
// relay over UDP and TCP; wrong, expired and loopback-bound uses are refused; TLS is served
// with a certificate the local CA vouches for under the TURN host name.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { connect as tlsConnect } from 'node:tls';
import { before, describe, test } from 'node:test';
import { api, ownerWithRoom, stack } from './lib/stack.mjs';

const turnSecret = () => readFileSync(join(stack.dir, 'pki', 'turn-secret'), 'utf8').trim();

/** Runs turnutils_uclient against the stack's coturn; resolves with its whole output. */
function uclient(args) {
  return new Promise((resolve) => {
    execFile('turnutils_uclient', [...args, stack.turnHost], { timeout: 20_000 }, (error, stdout, stderr) =>
      resolve({ timedOut: error?.killed === true, output: stdout + stderr }),
    );
  });
}

// The summary line: every message sent through one relay came out of the other.
function relayed(output) {
  const total = /start_mclient: tot_send_msgs=(\d+), tot_recv_msgs=(\d+)/.exec(output);
  return total !== null && Number(total[1]) > 0 && total[1] === total[2] && /Total lost packets 0 /.test(output);
}

describe('TURN', () => {
  let creds;
  let server;
  before(async () => {
    const owner = await ownerWithRoom();
    const res = await api('GET', '/v1/calls/turn-credentials', { token: owner.token });
    assert.equal(res.status, 200, res.text);
    creds = res.body;
    server = creds.iceServers.find((s) => [s.urls].flat().some((u) => u.startsWith('turn:')));
  });

  test('the service names the stack TURN host and a future expiry', () => {
    assert.ok(server, JSON.stringify(creds));
    for (const url of [server.urls].flat()) assert.match(url, new RegExp(`^turns?:${stack.turnHost}:\\d+`));
    const [expiry] = server.username.split(':');
    assert.equal(Number(expiry), creds.turnExpiresAt);
    assert.ok(creds.turnExpiresAt > Date.now() / 1000 + 60);
  });

  // -y: two allocations relay to each other, so no peer outside the namespace is needed.
  for (const [name, flags] of [
    ['UDP', []],
    ['TCP', ['-t']],
  ]) {
    test(`accepts the REST credentials over ${name} and relays`, async () => {
      const { output } = await uclient([...flags, '-y', '-n', '5', '-u', server.username, '-w', server.credential]);
      assert.ok(relayed(output), output);
    });
  }

  test('refuses wrong and expired credentials', async () => {
    const past = `${Math.floor(Date.now() / 1000) - 60}:someone`;
    const cases = [
      ['wrong password', server.username, 'd3Jvbmc='],
      ['expired', past, createHmac('sha1', turnSecret()).update(past).digest('base64')],
      ['other user name', `${server.username}x`, server.credential],
    ];
    for (const [name, user, password] of cases) {
      const { output } = await uclient(['-y', '-n', '2', '-u', user, '-w', password]);
      assert.match(output, /Cannot complete Allocation/, `${name}: ${output}`);
      assert.ok(!relayed(output), name);
    }
  });

  test('refuses to relay to the host, its networks and cloud metadata', async () => {
    // Loopback, link-local (metadata at 169.254.169.254), private, carrier-grade NAT, and an
    // address of the namespace that is neither the conference server nor coturn.
    for (const peer of ['127.0.0.1', '169.254.169.254', '10.0.0.1', '100.64.0.1', '192.168.1.1', '192.0.2.12']) {
      const { output } = await uclient(['-n', '2', '-e', peer, '-u', server.username, '-w', server.credential]);
      assert.match(output, /403 \(Forbidden IP\)/, `${peer}: ${output}`);
    }
  });

  test('serves TLS (turns:) with a certificate for the TURN host from the local CA', async () => {
    const url = [server.urls].flat().find((u) => u.startsWith('turns:'));
    assert.ok(url, 'no turns: URL');
    const port = Number(/:(\d+)/.exec(url.slice('turns:'.length))[1]);
    const authorized = await new Promise((resolve, reject) => {
      const socket = tlsConnect({ host: stack.turnHost, port, servername: stack.turnHost }, () => {
        resolve(socket.authorized);
        socket.end();
      });
      socket.once('error', reject);
    });
    assert.equal(authorized, true);
  });
});
