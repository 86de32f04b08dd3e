// scripts/release with Debian packages, away from any stack: what it writes into the apt
// repository (signed indexes that name the package and its hashes) and what it refuses.
// apt itself reads the repository back in tests/ci/47-packages.sh and tests/stack/apt.test.mjs.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const work = mkdtempSync(join(tmpdir(), 'tamsell-release-apt-'));
const gnupg = join(work, 'gnupg');
const releases = join(work, 'releases');
const apt = join(releases, 'apt');

before(() => {
  mkdirSync(gnupg, { mode: 0o700 });
  execFileSync(
    'gpg',
    [
      '--homedir',
      gnupg,
      '--batch',
      '--quiet',
      '--passphrase',
      '',
      '--quick-generate-key',
      'release test',
      'ed25519',
      'sign',
      'never',
    ],
    { stdio: 'ignore' },
  );
});
after(() => {
  spawnSync('gpgconf', ['--homedir', gnupg, '--kill', 'gpg-agent']);
  rmSync(work, { recursive: true, force: true });
});

let count = 0;
function deb({ name = 'tamsell', version = '0.3.0', description = 'probe' } = {}) {
  const dir = join(work, `pkg-${count++}`);
  mkdirSync(join(dir, 'DEBIAN'), { recursive: true });
  writeFileSync(
    join(dir, 'DEBIAN/control'),
    `Package: ${name}\nVersion: ${version}\nArchitecture: amd64\nMaintainer: T <t@example.org>\nDescription: ${description}\n`,
  );
  execFileSync('dpkg-deb', ['--build', '-Zgzip', dir, `${dir}.deb`], { stdio: 'ignore' });
  return `${dir}.deb`;
}

function release(args) {
  return spawnSync(join(repo, 'scripts/release'), args, {
    encoding: 'utf8',
    env: {
      ...process.env,
      TAMSELL_RELEASE_DIR: releases,
      TAMSELL_RELEASE_ORIGIN: 'https://calls.example.org',
      TAMSELL_RELEASE_APT_GNUPG_HOME: gnupg,
    },
  });
}

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

test('a package lands in the pool, named by signed indexes that carry its hashes', () => {
  const pkg = deb();
  const r = release([pkg, '0.3.0']);
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /tamsell 0\.3\.0 published in the apt repository https:\/\/calls\.example\.org\/apt/);
  // Nothing of the update manifest: a packaged program never reads it.
  assert.ok(!existsSync(join(releases, 'latest.json')));

  const pooled = join(apt, 'pool/main/tamsell/tamsell_0.3.0_amd64.deb');
  const index = join(apt, 'dists/stable/main/binary-amd64/Packages');
  const packages = readFileSync(index, 'utf8');
  assert.match(packages, /^Filename: pool\/main\/tamsell\/tamsell_0\.3\.0_amd64\.deb$/m);
  assert.match(packages, new RegExp(`^SHA256: ${sha256(pooled)}$`, 'm'));
  assert.equal(sha256(pooled), sha256(pkg));

  // InRelease verifies against the published key alone and lists the index's hash.
  const keyring = join(apt, 'tamsell-archive-keyring.gpg');
  for (const args of [['InRelease'], ['Release.gpg', 'Release']]) {
    const v = spawnSync('gpgv', ['--keyring', keyring, ...args.map((f) => join(apt, 'dists/stable', f))], {
      encoding: 'utf8',
    });
    assert.equal(v.status, 0, `${args[0]}: ${v.stderr}`);
  }
  const signed = readFileSync(join(apt, 'dists/stable/InRelease'), 'utf8');
  assert.match(signed, /^Suite: stable$/m);
  assert.match(signed, new RegExp(`^ ${sha256(index)} \\d+ main/binary-amd64/Packages$`, 'm'));
  assert.doesNotMatch(readFileSync(keyring, 'latin1'), /PRIVATE/);

  // The same bytes again change nothing; a second package joins the first.
  assert.equal(release([pkg, '0.3.0']).status, 0);
  assert.equal(release([deb({ name: 'tamsell-server' }), '0.3.0']).status, 0);
  assert.match(readFileSync(index, 'utf8'), /^Package: tamsell-server$/m);
  assert.match(readFileSync(index, 'utf8'), /^Package: tamsell$/m);
});

test('what it refuses, with the repository left as it was', () => {
  assert.equal(release([deb({ version: '0.4.0' }), '0.4.0']).status, 0);
  const before = readFileSync(join(apt, 'dists/stable/InRelease'), 'utf8');
  const cases = [
    ['a version other than the package', [deb({ version: '0.4.1' }), '0.4.2'], /is version 0\.4\.1, not 0\.4\.2/],
    ['a package not ours', [deb({ name: 'sudo', version: '0.4.1' }), '0.4.1'], /sudo is not one of our packages/],
    [
      'the manifest options',
      [deb({ version: '0.4.1' }), '0.4.1', '--target', 'linux-x86_64'],
      /for the update manifest/,
    ],
    [
      'a published version with other contents',
      [deb({ version: '0.4.0', description: 'other' }), '0.4.0'],
      /already published with other contents/,
    ],
  ];
  for (const [name, args, pattern] of cases) {
    const r = release(args);
    assert.notEqual(r.status, 0, name);
    assert.match(r.stderr, pattern, name);
  }
  assert.equal(readFileSync(join(apt, 'dists/stable/InRelease'), 'utf8'), before);
  assert.ok(!existsSync(join(apt, 'pool/main/sudo')));
});

test('without its signing key nothing is published', () => {
  const r = spawnSync(join(repo, 'scripts/release'), [deb({ version: '0.5.0' }), '0.5.0'], {
    encoding: 'utf8',
    env: { ...process.env, TAMSELL_RELEASE_DIR: releases, TAMSELL_RELEASE_APT_GNUPG_HOME: join(work, 'none') },
  });
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /no apt signing key/);
  assert.ok(!existsSync(join(apt, 'pool/main/tamsell/tamsell_0.5.0_amd64.deb')));
});
