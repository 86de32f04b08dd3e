// The signed apt repository over the stack's origin: a package published by scripts/release
// with the stack's signing key is found by apt through nginx (https, the stack's CA), with the
// key the origin serves beside it. apt runs with a state folder of its own, installs nothing.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';
import { api, stack } from './lib/stack.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const work = mkdtempSync(join(tmpdir(), 'tamsell-apt-'));
after(() => rmSync(work, { recursive: true, force: true }));

// A package named like the program, of a version no real build has, with nothing in it.
function fakeProgramDeb(version) {
  const dir = join(work, `pkg-${version}`);
  mkdirSync(join(dir, 'DEBIAN'), { recursive: true });
  writeFileSync(
    join(dir, 'DEBIAN/control'),
    `Package: tamsell\nVersion: ${version}\nArchitecture: amd64\nMaintainer: T <t@example.org>\nDescription: probe\n`,
  );
  const deb = join(work, `tamsell_${version}.deb`);
  execFileSync('dpkg-deb', ['--build', '-Zgzip', dir, deb], { stdio: 'ignore' });
  return deb;
}

function apt(root, ...args) {
  const options = [
    `Dir=${root}`,
    `Dir::State::status=${root}/status`,
    'Dir::Etc::SourceList=/dev/null',
    `Dir::Etc::SourceParts=${root}/sources`,
    'Dir::Etc::Trusted=/dev/null',
    'Dir::Etc::TrustedParts=/dev/null',
    `Dir::Etc::Preferences=/dev/null`,
    `Dir::Etc::PreferencesParts=/dev/null`,
    `Acquire::https::CaInfo=${process.env.TAMSELL_STACK_CA}`,
    'APT::Sandbox::User=root',
  ].flatMap((o) => ['-o', o]);
  return spawnSync('apt-get', [...options, ...args], { encoding: 'utf8' });
}

test('apt finds a published package through the origin, with the key served beside it', async () => {
  const version = `0.0.${Date.now() % 100000}`;
  execFileSync(join(repo, 'scripts/release'), [fakeProgramDeb(version), version], { stdio: 'pipe' });

  const key = await fetch(`${stack.origin}/apt/tamsell-archive-keyring.gpg`);
  assert.equal(key.status, 200);
  const root = join(work, 'apt-root');
  for (const d of ['sources', 'keyrings', 'var/lib/apt/lists/partial', 'var/cache/apt/archives/partial']) {
    mkdirSync(join(root, d), { recursive: true });
  }
  writeFileSync(join(root, 'status'), '');
  writeFileSync(join(root, 'keyrings/tamsell.gpg'), Buffer.from(await key.arrayBuffer()));
  writeFileSync(
    join(root, 'sources/tamsell.list'),
    `deb [signed-by=${root}/keyrings/tamsell.gpg] ${stack.origin}/apt stable main\n`,
  );
  const update = apt(root, 'update');
  assert.equal(update.status, 0, update.stdout + update.stderr);
  assert.doesNotMatch(update.stdout + update.stderr, /^(W|E):/m);
  const install = apt(root, '-s', 'install', `tamsell=${version}`);
  assert.equal(install.status, 0, install.stdout + install.stderr);
  assert.match(install.stdout, new RegExp(`^Inst tamsell \\(${version.replaceAll('.', '\\.')} Tamsell:stable`, 'm'));
});

test('the apt folder is read-only and lists nothing', async () => {
  assert.equal((await api('POST', '/apt/dists/stable/InRelease')).status, 403);
  assert.equal((await api('GET', '/apt/')).status, 403);
  assert.equal((await api('GET', '/apt/../pki/ca.key')).status, 404);
});
