// deploy-check on a small deployment that is safe and consistent, then with one fault each:
// every fault is named, and the clean deployment yields nothing.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const work = mkdtempSync(join(tmpdir(), 'tamsell-deploy-check-'));
after(() => rmSync(work, { recursive: true, force: true }));

const clean = (d) => ({
  'service.conf': [
    `database = ${d}/state/tamsell.sqlite`,
    'origin = https://calls.example.org',
    `jwt_key_file = ${d}/secrets/jwt.pem`,
    `turn_secret_file = ${d}/secrets/turn-secret`,
    `releases_dir = ${d}/releases`,
    'galene_group_prefix = tamsell/',
  ].join('\n'),
  'turnserver.conf': [
    'use-auth-secret',
    'static-auth-secret=s3cret',
    'min-port=49152',
    'max-port=65535',
    'no-tcp-relay',
    'no-multicast-peers',
    'no-cli',
    'denied-peer-ip=0.0.0.0-0.255.255.255',
    'denied-peer-ip=10.0.0.0-10.255.255.255',
    'denied-peer-ip=100.64.0.0-100.127.255.255',
    'denied-peer-ip=127.0.0.0-127.255.255.255',
    'denied-peer-ip=169.254.0.0-169.254.255.255',
    'denied-peer-ip=172.16.0.0-172.31.255.255',
    'denied-peer-ip=192.168.0.0-192.168.255.255',
    'denied-peer-ip=::1',
    'denied-peer-ip=fe80::-febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff',
    'denied-peer-ip=fc00::-fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff',
    'denied-peer-ip=203.0.113.7',
    'allowed-peer-ip=10.0.0.5',
  ].join('\n'),
  'nginx.conf': `http {
    limit_req_zone $binary_remote_addr zone=api:10m rate=20r/s;
    limit_conn_zone $binary_remote_addr zone=streams:1m;
    server {
      location /v1/ { limit_req zone=api burst=100 nodelay; proxy_pass http://unix:/run/tamsell/service.sock; }
      location = /v1/presence/stream { proxy_read_timeout 1h; limit_except GET OPTIONS { deny all; } limit_req zone=api burst=20 nodelay; limit_conn streams 12; proxy_buffering off; proxy_pass http://unix:/run/tamsell/service.sock; }
      location /updates/ { limit_req zone=api burst=100; proxy_pass http://unix:/run/tamsell/service.sock; }
      location /apt/ { limit_req zone=api burst=50; alias /var/lib/tamsell/releases/apt/; }
      location = /ws { proxy_read_timeout 1h; proxy_pass http://127.0.0.1:8443; }
      location ~ ^/group/[^.][^?]*/\\.status$ { proxy_pass http://127.0.0.1:8443; }
      location / { return 404; }
    }
  }`,
  'config.json': JSON.stringify({ proxyURL: 'https://calls.example.org/', allowOrigin: ['https://calls.example.org'] }),
  'tamsell.json': JSON.stringify({
    'auto-subgroups': true,
    authServer: 'https://calls.example.org/v1/galene/auth',
    authKeys: [{ kty: 'EC', crv: 'P-256', alg: 'ES256', x: 'x', y: 'y' }],
  }),
});

let count = 0;
/** A deployment folder from the clean files, with change(files) applied first. */
function deployment(change = () => {}, modes = {}) {
  const d = join(work, String(count++));
  for (const sub of ['secrets', 'state', 'releases']) mkdirSync(join(d, sub), { recursive: true });
  const files = clean(d);
  change(files, d);
  for (const [name, text] of Object.entries(files)) writeFileSync(join(d, name), text);
  writeFileSync(join(d, 'secrets/jwt.pem'), 'key');
  writeFileSync(join(d, 'secrets/turn-secret'), 's3cret\n');
  for (const f of ['secrets/jwt.pem', 'secrets/turn-secret', 'turnserver.conf']) chmodSync(join(d, f), 0o600);
  for (const [f, mode] of Object.entries(modes)) chmodSync(join(d, f), mode);
  return d;
}

function check(d, extra = []) {
  const args = [
    ['--service', 'service.conf'],
    ['--coturn', 'turnserver.conf'],
    ['--nginx', 'nginx.conf'],
    ['--conference-config', 'config.json'],
    ['--group', 'tamsell.json'],
  ].flatMap(([flag, f]) => [flag, join(d, f)]);
  const base = [
    '--conference-address',
    '10.0.0.5',
    '--conference-udp-range',
    '40000-40999',
    '--host-address',
    '203.0.113.7',
  ];
  return spawnSync(join(repo, 'scripts/deploy-check'), [...args, ...base, ...extra], { encoding: 'utf8' });
}

const edit = (name, from, to) => (files) => {
  assert.ok(files[name].includes(from), `the fixture ${name} lacks ${from}`);
  files[name] = files[name].replace(from, to);
};
// Takes the location out whole, its inner blocks included.
const drop = (start) => (files) => {
  const text = files['nginx.conf'];
  const from = text.indexOf(start);
  assert.ok(from >= 0, `the fixture lacks ${start}`);
  let depth = 0;
  let to = text.indexOf('{', from);
  do {
    if (text[to] === '{') depth++;
    if (text[to] === '}') depth--;
    to++;
  } while (depth > 0);
  files['nginx.conf'] = text.slice(0, from) + text.slice(to);
};
const editJSON = (name, change) => (files) => {
  const v = JSON.parse(files[name]);
  change(v);
  files[name] = JSON.stringify(v);
};

test('a safe, consistent deployment: nothing found', () => {
  const r = check(deployment());
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.match(r.stdout, /nothing found in 5 file/);
});

test('each unsafe or inconsistent setting is named', () => {
  const cases = [
    [
      'a missing denied range',
      edit('turnserver.conf', 'denied-peer-ip=169.254.0.0-169.254.255.255\n', ''),
      {},
      /169\.254\.0\.0\/16/,
    ],
    [
      'IPv6 unique-local not denied',
      edit('turnserver.conf', 'denied-peer-ip=fc00::-fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff', ''),
      {},
      /fc00::\/7/,
    ],
    [
      'a denied range one address short',
      edit('turnserver.conf', '10.0.0.0-10.255.255.255', '10.0.0.0-10.255.255.254'),
      {},
      /10\.0\.0\.0\/8/,
    ],
    [
      "the host's other address reachable",
      edit('turnserver.conf', 'denied-peer-ip=203.0.113.7\n', ''),
      {},
      /host's address 203\.0\.113\.7/,
    ],
    [
      'an allowed range wider than the media address',
      edit('turnserver.conf', 'allowed-peer-ip=10.0.0.5', 'allowed-peer-ip=10.0.0.0-10.0.0.255'),
      {},
      /allowed-peer-ip=10\.0\.0\.0-10\.0\.0\.255 opens/,
    ],
    [
      'the media address denied',
      edit('turnserver.conf', 'allowed-peer-ip=10.0.0.5', ''),
      {},
      /media address 10\.0\.0\.5 is denied/,
    ],
    ['a TCP relay allowed', edit('turnserver.conf', 'no-tcp-relay\n', ''), {}, /TCP relay allowed/],
    ['no REST credentials', edit('turnserver.conf', 'use-auth-secret\n', ''), {}, /use-auth-secret/],
    ['overlapping port ranges', edit('turnserver.conf', 'min-port=49152', 'min-port=40500'), {}, /overlap/],
    [
      "coturn's secret differs from the service's",
      edit('turnserver.conf', 'static-auth-secret=s3cret', 'static-auth-secret=other'),
      {},
      /not the service's turn_secret_file/,
    ],
    [
      'an unreadable range',
      edit('turnserver.conf', 'denied-peer-ip=::1', 'denied-peer-ip=::1\ndenied-peer-ip=10.0.0.9-nonsense'),
      {},
      /is no address range/,
    ],
    [
      'a world-readable TURN secret',
      () => {},
      { 'secrets/turn-secret': 0o644 },
      /turn_secret_file .* every local user \(mode 644\)/,
    ],
    ['a world-readable token key', () => {}, { 'secrets/jwt.pem': 0o604 }, /jwt_key_file .*\(mode 604\)/],
    [
      'a world-readable coturn file with the secret inline',
      () => {},
      { 'turnserver.conf': 0o644 },
      /static-auth-secret .*\(mode 644\)/,
    ],
    [
      'a missing secret file',
      edit('service.conf', 'secrets/jwt.pem', 'secrets/none.pem'),
      {},
      /none\.pem does not exist/,
    ],
    [
      "releases inside the service's writable folder",
      (f, d) => edit('service.conf', `releases_dir = ${d}/releases`, `releases_dir = ${d}/state/releases`)(f),
      {},
      /rewrite the manifest/,
    ],
    [
      "proxyURL off the tokens' audience",
      editJSON('config.json', (c) => (c.proxyURL = 'https://other.example.org/')),
      {},
      /proxyURL .* does not match/,
    ],
    ['no proxyURL', editJSON('config.json', (c) => delete c.proxyURL), {}, /no proxyURL/],
    [
      'authServer on another origin',
      editJSON('tamsell.json', (g) => (g.authServer = 'https://evil.example/auth')),
      {},
      /authServer/,
    ],
    ['no auto-subgroups', editJSON('tamsell.json', (g) => delete g['auto-subgroups']), {}, /auto-subgroups/],
    ['a key without alg', editJSON('tamsell.json', (g) => delete g.authKeys[0].alg), {}, /no alg/],
    [
      'no rate limit on the API',
      edit('nginx.conf', 'limit_req zone=api burst=100 nodelay; ', ''),
      {},
      /location \/v1\/ has no rate limit/,
    ],
    [
      'no rate limit on /updates',
      edit('nginx.conf', 'limit_req zone=api burst=100; ', ''),
      {},
      /location \/updates\/ has no rate limit/,
    ],
    [
      'no rate limit on the apt folder',
      edit('nginx.conf', 'limit_req zone=api burst=50; ', ''),
      {},
      /location \/apt\/ has no rate limit/,
    ],
    [
      'a rate limit on the conference WebSocket',
      edit('nginx.conf', 'location = /ws { ', 'location = /ws { limit_req zone=api; '),
      {},
      /location \/ws is a push channel and has a rate limit/,
    ],
    [
      'a rate limit on the presence stream',
      edit('nginx.conf', 'location = /v1/presence/stream { ', 'location = /v1/presence/stream { limit_req zone=api; '),
      {},
      /location \/v1\/presence\/stream is a push channel and has a rate limit/,
    ],
    ['no presence stream route', drop('location = /v1/presence/stream '), {}, /no location for \/v1\/presence\/stream/],
    [
      'a buffered presence stream',
      edit('nginx.conf', 'proxy_buffering off; proxy_pass http://unix', 'proxy_pass http://unix'),
      {},
      /presence\/stream buffers/,
    ],
    [
      'a presence stream cut after a minute of quiet',
      edit(
        'nginx.conf',
        'location = /v1/presence/stream { proxy_read_timeout 1h;',
        'location = /v1/presence/stream { proxy_read_timeout 60s;',
      ),
      {},
      /presence\/stream is not a push channel/,
    ],
    ['no limit zone at all', edit('nginx.conf', 'limit_req_zone', '# limit_req_zone'), {}, /no limit_req_zone/],
    ['no /ws route', drop('location = /ws '), {}, /no location for \/ws/],
    ['no status route', drop('location ~ ^/group/'), {}, /status files/],
    [
      'no connection limit on the presence stream',
      edit('nginx.conf', 'limit_conn streams 12; ', ''),
      {},
      /presence\/stream has no connection limit/,
    ],
    [
      'no limit on opening presence streams',
      edit('nginx.conf', 'limit_req zone=api burst=20 nodelay; ', ''),
      {},
      /presence\/stream has no rate limit/,
    ],
    [
      'a presence stream limit a reconnect may wait behind',
      edit('nginx.conf', 'burst=20 nodelay', 'burst=20'),
      {},
      /presence\/stream is a push channel and has a rate limit/,
    ],
    [
      'a presence stream limit with no room for a reconnect',
      edit('nginx.conf', 'burst=20 nodelay', 'burst=1 nodelay'),
      {},
      /presence\/stream is a push channel and has a rate limit/,
    ],
    [
      'a presence stream for any method',
      edit('nginx.conf', 'limit_except GET OPTIONS { deny all; } ', ''),
      {},
      /presence\/stream does not take exactly GET and its preflight/,
    ],
    [
      'a presence stream open to POST as well',
      edit('nginx.conf', 'limit_except GET OPTIONS {', 'limit_except GET OPTIONS POST {'),
      {},
      /presence\/stream does not take exactly GET and its preflight/,
    ],
    [
      'a presence stream closed to the preflight the program sends first',
      edit('nginx.conf', 'limit_except GET OPTIONS {', 'limit_except GET {'),
      {},
      /presence\/stream does not take exactly GET and its preflight/,
    ],
    [
      'a location slipped in through a setting',
      edit(
        'nginx.conf',
        'location / { return 404; }',
        'location /x { alias /etc/; autoindex on; } location / { return 404; }',
      ),
      {},
      /location \/x is not one the templates make/,
    ],
    [
      'a template route matched another way',
      edit('nginx.conf', 'location = /ws {', 'location ^~ /ws {'),
      {},
      /location \^~ \/ws is not one the templates make/,
    ],
  ];
  for (const [name, change, modes, expected] of cases) {
    const r = check(deployment(change, modes));
    assert.equal(r.status, 1, `${name}: ${r.stdout}${r.stderr}`);
    const lines = r.stdout.trim().split('\n');
    assert.ok(
      lines.some((l) => expected.test(l)),
      `${name}: ${r.stdout}`,
    );
    assert.equal(lines.length, 1, `${name}: one fault, one line:\n${r.stdout}`);
  }
});

test('a rate limit set around a location counts for it, and so reaches the push channels too', () => {
  const moved = (files) => {
    files['nginx.conf'] = files['nginx.conf']
      .replace(/limit_req zone=api burst=\d+( nodelay)?; /g, '')
      .replace('server {', 'server { limit_req zone=api;');
  };
  const r = check(deployment(moved));
  assert.equal(r.status, 1, r.stdout);
  // Only the two push channels are named: the other routes have their limit from around.
  const named = r.stdout
    .trim()
    .split('\n')
    .map((l) => /location (\S+) is a push channel and has a rate limit/.exec(l)?.[1] ?? l);
  assert.deepEqual(named.sort(), ['/v1/presence/stream', '/ws']);
});

test('a location in an included file counts', () => {
  const split = (files, d) => {
    const nginx = files['nginx.conf'];
    const from = nginx.indexOf('location /v1/');
    const to = nginx.indexOf('location / {');
    writeFileSync(join(d, 'locations.conf'), nginx.slice(from, to));
    files['nginx.conf'] = nginx.slice(0, from) + 'include locations.conf;\n' + nginx.slice(to);
  };
  const r = check(deployment(split));
  assert.equal(r.status, 0, r.stdout);
});

test('usage errors: no file, an unknown option, a bad port range', () => {
  for (const [args, pattern] of [
    [[], /name at least one file/],
    [['--servce', 'x'], /Unknown option/],
  ]) {
    const r = spawnSync(join(repo, 'scripts/deploy-check'), args, { encoding: 'utf8' });
    assert.equal(r.status, 2, args.join(' '));
    assert.match(r.stderr, pattern);
  }
  const r = check(deployment(), ['--conference-udp-range', '40999-40000']);
  assert.equal(r.status, 1);
  assert.match(r.stdout, /no port range/);
});
