// Who can reach the service behind nginx: only nginx's workers open its Unix socket (so no
// local process can write the X-Forwarded-For the limits trust), and nginx passes update
// packages on with a bound on parallel downloads per client address.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { createConnection } from 'node:net';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { releasesDir, stack } from './lib/stack.mjs';

const nogroup = 65534;

describe("the service's socket", () => {
  test("is a socket of owner and group only, in a folder of nginx workers' group", () => {
    const socket = statSync(stack.serviceSocket);
    assert.ok(socket.isSocket());
    assert.equal(socket.mode & 0o777, 0o660);
    assert.equal(socket.gid, nogroup);
    const folder = statSync(dirname(stack.serviceSocket));
    assert.equal(folder.mode & 0o7777, 0o2750);
    assert.equal(folder.gid, nogroup);
  });

  test("opens for nginx's workers' group and for no other local user", () => {
    // uid:gid of a process asking the service for /healthz over the socket.
    const cases = [
      ["nginx's workers (nobody:nogroup)", '65534:65534', true],
      ['another local user', '65533:65533', false],
      ['another user in the group root', '65533:0', false],
    ];
    for (const [name, ids, reaches] of cases) {
      const [uid, gid] = ids.split(':');
      const r = spawnSync(
        'setpriv',
        [
          `--reuid=${uid}`,
          `--regid=${gid}`,
          '--clear-groups',
          '--',
          'curl',
          '-fsS',
          '-o',
          '/dev/null',
          '--max-time',
          '5',
          '--unix-socket',
          stack.serviceSocket,
          'http://service/healthz',
        ],
        { encoding: 'utf8' },
      );
      assert.equal(r.status === 0, reaches, `${name}: curl exited ${r.status} ${r.stderr}`);
    }
  });

  test('the service listens on no TCP port', async () => {
    const listeners = execFileSync('ss', ['-Hltnp'], { encoding: 'utf8' });
    assert.doesNotMatch(listeners, /tamsell-server/);
    // The port it used to take is closed.
    await assert.rejects(
      new Promise((resolve, reject) => {
        const c = createConnection({ host: '127.0.0.1', port: 8081 }, () => {
          c.destroy();
          resolve();
        });
        c.on('error', reject);
      }),
      /ECONNREFUSED/,
    );
  });
});

describe('update packages through nginx', () => {
  const name = 'access-test-big.bin';
  const file = join(releasesDir, 'packages', name);
  before(() => {
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, '');
    truncateSync(file, 256 * 1024 * 1024); // sparse: much more than the socket buffers hold
  });
  after(() => rmSync(file, { force: true }));

  // A download that stops reading after its first bytes; resolves with its status.
  const open = () =>
    new Promise((resolve, reject) => {
      const req = request(new URL(`/updates/packages/${name}`, stack.origin), { agent: false }, (res) => {
        if (res.statusCode !== 200) {
          let text = '';
          res.on('data', (c) => (text += c));
          res.on('end', () => resolve({ req, status: res.statusCode, text, headers: res.headers }));
          return;
        }
        res.once('data', () => {
          res.pause();
          resolve({ req, status: 200 });
        });
      });
      req.on('error', reject);
      req.end();
    });

  test('four at once per address; the fifth gets the JSON error with Retry-After', async () => {
    const held = [];
    try {
      for (let i = 0; i < 4; i++) held.push(await open());
      assert.deepEqual(
        held.map((d) => d.status),
        [200, 200, 200, 200],
      );
      const fifth = await open();
      assert.equal(fifth.status, 429);
      assert.match(JSON.parse(fifth.text).error, /Слишком много загрузок/);
      assert.ok(Number(fifth.headers['retry-after']) > 0);
    } finally {
      for (const d of held) d.req.destroy();
    }
  });
});
