// scripts/deploy-render with DEPLOYING.md's example settings: the files it writes pass
// deploy-check, nginx accepts the site (nginx -t under a prefix of the test's own), and
// settings it cannot use are refused before anything is written.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const build = process.env.TAMSELL_BUILD ?? join(repo, 'build');
const serverBin = join(build, 'server/tamsell-server');
const example = join(repo, 'stack/deploy/settings.example');
const work = mkdtempSync(join(tmpdir(), 'tamsell-deploy-render-'));
after(() => rmSync(work, { recursive: true, force: true }));

/** A root with the secrets DEPLOYING.md makes, private to their owner. */
function rootWithSecrets(name) {
  const root = join(work, name);
  mkdirSync(join(root, 'etc/tamsell'), { recursive: true });
  execFileSync('openssl', [
    'ecparam',
    '-name',
    'prime256v1',
    '-genkey',
    '-noout',
    '-out',
    join(root, 'etc/tamsell/jwt.pem'),
  ]);
  writeFileSync(join(root, 'etc/tamsell/turn-secret'), 'c2VjcmV0LXNlY3JldC1zZWNyZXQ=\n', { mode: 0o600 });
  execFileSync('chmod', ['600', join(root, 'etc/tamsell/jwt.pem')]);
  return root;
}

const render = (settings, root) =>
  spawnSync(join(repo, 'scripts/deploy-render'), [settings, root, '--root', root], {
    env: { ...process.env, TAMSELL_SERVER_BIN: serverBin },
    encoding: 'utf8',
  });

before(() => assert.ok(existsSync(serverBin), `${serverBin} is missing: build the service first`));

test("the example deployment's files pass deploy-check", () => {
  const root = rootWithSecrets('example');
  const r = render(example, root);
  assert.equal(r.status, 0, r.stderr);
  const at = (p) => join(root, p);
  assert.equal(statSync(at('etc/turnserver.conf')).mode & 0o777, 0o600);
  const check = spawnSync(
    join(repo, 'scripts/deploy-check'),
    [
      ['--service', 'etc/tamsell/service.conf'],
      ['--nginx', 'etc/nginx/sites-available/tamsell'],
      ['--coturn', 'etc/turnserver.conf'],
      ['--conference-config', 'var/lib/galene/data/config.json'],
      ['--group', 'var/lib/galene/groups/tamsell.json'],
    ]
      .flatMap(([flag, p]) => [flag, at(p)])
      .concat([
        '--conference-address',
        '203.0.113.8',
        '--conference-udp-range',
        '40000-40999',
        '--host-address',
        '203.0.113.7',
      ]),
    { encoding: 'utf8' },
  );
  assert.equal(check.status, 0, check.stdout + check.stderr);
  // The conference server's start as the guide gives it.
  const unit = readFileSync(at('etc/systemd/system/galene.service'), 'utf8');
  assert.match(unit, /-insecure -http 127\.0\.0\.1:8443 -turn "" -udp-range 40000-40999/);
  const group = JSON.parse(readFileSync(at('var/lib/galene/groups/tamsell.json'), 'utf8'));
  assert.equal(group.authKeys[0].alg, 'ES256');
});

test('nginx accepts the rendered site, and refuses it with a zone missing', () => {
  const root = rootWithSecrets('nginx');
  // Certificate files of the test's own where the settings name the real ones.
  const [cert, key] = [join(root, 'cert.pem'), join(root, 'key.pem')];
  execFileSync(
    'openssl',
    [
      'req',
      '-x509',
      '-newkey',
      'ec',
      '-pkeyopt',
      'ec_paramgen_curve:P-256',
      '-nodes',
      '-keyout',
      key,
      '-out',
      cert,
      '-days',
      '1',
      '-subj',
      '/CN=calls.example.org',
    ],
    { stdio: 'ignore' },
  );
  const settings = join(root, 'settings');
  writeFileSync(
    settings,
    readFileSync(example, 'utf8')
      .replace(/^tls_cert=.*$/m, `tls_cert=${cert}`)
      .replace(/^tls_key=.*$/m, `tls_key=${key}`),
  );
  const r = render(settings, root);
  assert.equal(r.status, 0, r.stderr);
  const site = join(root, 'etc/nginx/sites-available/tamsell');
  // What Debian's nginx.conf gives the sites it includes: an http block with the MIME types.
  const main = join(root, 'nginx.conf');
  writeFileSync(
    main,
    `pid ${root}/nginx.pid;\nerror_log ${root}/error.log;\nevents {}\n` +
      `http {\n  include /etc/nginx/mime.types;\n  include ${site};\n}\n`,
  );
  const nginxTest = () =>
    spawnSync('nginx', ['-t', '-q', '-p', `${root}/`, '-e', join(root, 'error.log'), '-c', main], { encoding: 'utf8' });
  const accepted = nginxTest();
  assert.equal(accepted.status, 0, accepted.stderr);

  // The locations use the zone the site defines: without it nginx refuses the whole.
  writeFileSync(site, readFileSync(site, 'utf8').replace(/^limit_req_zone .*zone=updates.*$/m, ''));
  const refused = nginxTest();
  assert.notEqual(refused.status, 0);
  assert.match(refused.stderr, /updates/);
});

test('settings it cannot use are refused', () => {
  const text = readFileSync(example, 'utf8');
  const cases = [
    ['an unknown key', text + 'turn_ttl=60\n', /unknown key turn_ttl/],
    ['a missing key', text.replace(/^turn_host=.*\n/m, ''), /turn_host is missing/],
    ['an origin with a path', text.replace(/^origin=.*$/m, 'origin=https://calls.example.org/x'), /origin must be/],
    ['a command, not a value', text + '$(touch /tmp/x)\n', /not key=value/],
    ['a single UDP port', text.replace(/^conference_udp_range=.*$/m, 'conference_udp_range=40000'), /MIN-MAX/],
  ];
  for (const [name, settings, pattern] of cases) {
    const root = join(work, name.replaceAll(' ', '-'));
    mkdirSync(root);
    writeFileSync(join(root, 'settings'), settings);
    const r = render(join(root, 'settings'), root);
    assert.equal(r.status, 1, `${name}: ${r.stderr}`);
    assert.match(r.stderr, pattern, name);
    assert.ok(!existsSync(join(root, 'etc')), `${name}: files were written`);
  }
});
