// scripts/deploy-render with DEPLOYING.md's example settings: the files it writes pass
// deploy-check, nginx accepts the site (nginx -t under a prefix of the test's own), the real
// conference server loads its files, and settings it cannot use are refused before anything
// is written.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { createServer } from 'node:net';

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

// One setting of the example changed to `value`.
const withSetting = (key, value) => {
  const text = readFileSync(example, 'utf8');
  assert.match(text, new RegExp(`^${key}=`, 'm'), `the example has no ${key}`);
  return text.replace(new RegExp(`^${key}=.*$`, 'm'), `${key}=${value}`);
};

test('a value that is not what its key names is refused before anything is written', () => {
  const cases = [
    ['web_host', 'calls.example.org; location /x { alias /etc/; autoindex on; } #', /web_host must be a host name/],
    ['web_host', 'calls.example.org www.example.org', /web_host must be a host name/],
    ['web_host', '-calls.example.org', /web_host must be a host name/],
    ['turn_host', 'turn.example.org}', /turn_host must be a host name/],
    ['origin', 'https://calls.example.org"', /origin must be/],
    ['origin', 'https://calls.example.org;', /origin must be/],
    ['origin', 'https://calls.example.org}', /origin must be/],
    ['origin', 'https://calls.example.org:99999', /origin must be/],
    ['origin', 'http://calls.example.org', /origin must be/],
    ['turn_addr', '203.0.113.300', /turn_addr must be an IPv4 or IPv6 address/],
    ['turn_addr', '203.0.113.7;', /turn_addr must be an IPv4 or IPv6 address/],
    ['conference_media_addr', 'fe80::1::2', /conference_media_addr must be an IPv4 or IPv6 address/],
    ['conference_media_addr', '1:2:3:4:5:6:7', /conference_media_addr must be an IPv4 or IPv6 address/],
    ['conference_media_addr', '2001:db8:::8', /conference_media_addr must be an IPv4 or IPv6 address/],
    ['host_addrs', '203.0.113.7 allowed-peer-ip=0.0.0.0', /host_addrs must be/],
    ['conference_udp_range', '40000-70000', /conference_udp_range must be MIN-MAX/],
    ['conference_udp_range', '40999-40000', /conference_udp_range must be MIN-MAX/],
    ['relay_min_port', '0', /relay_min_port must be a port/],
    ['relay_max_port', '65536', /relay_max_port must be a port/],
    ['relay_max_port', '49151', /relay_min_port 49152 is above relay_max_port 49151/],
    ['request_rate', '20r/s', /request_rate must be a whole number/],
    ['tls_cert', '/etc/ssl/a.pem; include /etc/shadow', /tls_cert must be an absolute path/],
    ['tls_key', 'privkey.pem', /tls_key must be an absolute path/],
    ['turn_cert', '/etc/letsencrypt/../shadow', /turn_cert must be an absolute path/],
    ['turn_key', '/etc/a key.pem', /turn_key must be an absolute path/],
  ];
  for (const [key, value, pattern] of cases) {
    const root = join(work, `bad-${key}-${cases.findIndex((c) => c[1] === value)}`);
    mkdirSync(root);
    writeFileSync(join(root, 'settings'), withSetting(key, value));
    const r = render(join(root, 'settings'), root);
    assert.equal(r.status, 1, `${key}=${value}: ${r.stderr}`);
    assert.match(r.stderr, pattern, `${key}=${value}`);
    assert.ok(!existsSync(join(root, 'etc')), `${key}=${value}: files were written`);
  }
});

test('values of every form a deployment may use are rendered', () => {
  const cases = [
    ['origin', 'https://calls.example.org:8443'],
    ['web_host', 'localhost'],
    ['turn_addr', '2001:db8::7'],
    ['conference_media_addr', '::ffff'],
    ['host_addrs', '203.0.113.7 2001:db8:0:0:0:0:0:9 fe80::'],
    ['conference_udp_range', '40000-40000'],
    ['tls_cert', '/etc/ssl/certs/calls_example-org+1@2.pem'],
  ];
  for (const [key, value] of cases) {
    const root = rootWithSecrets(`good-${key}`);
    writeFileSync(join(root, 'settings'), withSetting(key, value));
    const r = render(join(root, 'settings'), root);
    assert.equal(r.status, 0, `${key}=${value}: ${r.stderr}`);
  }
});

// The real conference server started as the rendered unit says, from the rendered data
// folder and group file: it must load both without a word in its log (it prints nothing
// when its files are right), and its status of a room's group must name the address the
// service's tokens carry as their audience. TAMSELL_GALENE_BIN: the Galène binary.
describe(
  'Galène with the example deployment',
  { skip: !process.env.TAMSELL_GALENE_BIN && 'TAMSELL_GALENE_BIN not set' },
  () => {
    const galene = resolve(process.env.TAMSELL_GALENE_BIN ?? '');

    /** Starts Galène as the rendered unit does, under `root`; resolves with {status, log}. */
    async function runGalene(root, group) {
      const unit = readFileSync(join(root, 'etc/systemd/system/galene.service'), 'utf8');
      const execStart = unit.match(/^ExecStart=(.*)$/m)[1];
      const limit = unit.match(/^LimitNOFILE=(\d+)$/m)[1];
      const args = execStart
        .split(' ')
        .slice(1)
        .map((a) => (a === '""' ? '' : a.replaceAll('/var/lib/galene', join(root, 'var/lib/galene'))));
      const port = await freePort();
      args[args.indexOf('-http') + 1] = `127.0.0.1:${port}`;
      // The unit's descriptor limit, or the most this machine allows (a container may cap it).
      const raise = 'ulimit -n "$0" 2>/dev/null || ulimit -n "$(ulimit -Hn)"; exec "$@"';
      const child = spawn('sh', ['-c', raise, limit, galene, ...args], {
        cwd: join(root, 'var/lib/galene'),
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      let log = '';
      child.stdout.on('data', (d) => (log += d));
      child.stderr.on('data', (d) => (log += d));
      try {
        let res;
        for (let i = 0; i < 50 && !res; i++) {
          res = await fetch(`http://127.0.0.1:${port}/group/${group}/.status`).catch(() => undefined);
          if (!res) await new Promise((r) => setTimeout(r, 100));
        }
        assert.ok(res, `Galène did not answer; its log:\n${log}`);
        const status = res.ok ? await res.json() : null;
        // Group files are read when first asked for: give a complaint time to reach the log.
        await new Promise((r) => setTimeout(r, 300));
        return { code: res.status, status, log };
      } finally {
        child.kill('SIGTERM');
      }
    }

    test('loads the rendered files without a warning and names the tokens’ audience', async () => {
      const root = rootWithSecrets('galene');
      assert.equal(render(example, root).status, 0);
      const { code, status, log } = await runGalene(root, 'tamsell/room-1');
      // Only a machine whose hard descriptor limit is below the unit's makes Galène warn.
      const hard = execFileSync('sh', ['-c', 'ulimit -Hn'], { encoding: 'utf8' }).trim();
      const aboutFiles = log.replace(
        new RegExp(`^.*File descriptor limit is ${hard}, please increase it!\\n`, 'm'),
        '',
      );
      assert.equal(aboutFiles, '', 'Galène complained about the rendered files');
      assert.equal(code, 200);
      assert.equal(status.location, 'https://calls.example.org/group/tamsell/room-1/');
      assert.equal(status.authServer, 'https://calls.example.org/v1/galene/auth');
    });

    test('a key Galène does not know in the group file shows in its log', async () => {
      const root = rootWithSecrets('galene-typo');
      assert.equal(render(example, root).status, 0);
      const file = join(root, 'var/lib/galene/groups/tamsell.json');
      writeFileSync(file, readFileSync(file, 'utf8').replace('"auto-subgroups"', '"auto-subgroup"'));
      const { code, log } = await runGalene(root, 'tamsell/room-1');
      assert.notEqual(code, 200);
      assert.match(log, /unknown field "auto-subgroup"/);
    });
  },
);

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}
