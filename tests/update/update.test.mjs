// The real program's update service against the local stack: releases made by
// scripts/release, checked, downloaded, verified and installed through window.tamsellHost.
// Runs inside the stack's namespace (tests/ci/45-update.sh) with the program built for the
// stack, i.e. carrying the stack's release key.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { launch, repo, update, waitFor } from '../shell/fixture.mjs';

const run = promisify(execFile);
const stackDir = process.env.TAMSELL_STACK_DIR;
const ca = process.env.TAMSELL_STACK_CA;
assert.ok(stackDir && ca, 'run inside the stack: scripts/stack exec');
const releasesDir = join(stackDir, 'releases');

// A package that records how it was started, then ends.
async function makePackage(dir, record) {
  const file = join(dir, 'package.sh');
  await writeFile(file, `#!/bin/sh\nprintf '%s\\n' "$@" > '${record}'\n`);
  return file;
}

async function publish(pkg, version, env = {}) {
  await run(join(repo, 'scripts', 'release'), [pkg, version, '--notes', 'проверка', '--target', 'linux-x86_64'], {
    env: { ...process.env, ...env },
  });
}

test('updates from the local stack', async (t) => {
  const dir = await mkdtemp(join(tmpdir(), 'tamsell-update-'));
  const record = join(dir, 'installer-ran');
  const pkg = await makePackage(dir, record);
  t.after(async () => {
    await rm(join(releasesDir, 'latest.json'), { force: true });
    await rm(join(releasesDir, 'packages'), { recursive: true, force: true });
    await rm(dir, { recursive: true, force: true });
  });
  // The program trusts the stack's CA for its own requests through OpenSSL's usual variable;
  // its installer is written to its own temporary folder.
  const env = { SSL_CERT_FILE: ca, TMPDIR: dir };

  await t.test('no release yet: no update', async () => {
    await rm(join(releasesDir, 'latest.json'), { force: true });
    const shell = await launch({ env });
    try {
      assert.deepEqual(await update(shell.page, 'check', { timeout_ms: 8000 }), { ok: true, value: null });
    } finally {
      await shell.close();
    }
  });

  await t.test('a package signed by another key is refused and never runs', async () => {
    const otherKey = join(dir, 'other.key');
    await run('minisign', ['-G', '-W', '-p', join(dir, 'other.pub'), '-s', otherKey]);
    await publish(pkg, '0.2.0', { TAMSELL_RELEASE_KEY: otherKey });
    const shell = await launch({ env });
    try {
      const checked = await update(shell.page, 'check', { timeout_ms: 8000 });
      assert.equal(checked.ok, true, JSON.stringify(checked));
      assert.equal(checked.value.version, '0.2.0');
      const handle = { handle: checked.value.handle };
      const downloaded = await update(shell.page, 'download', handle);
      assert.equal(downloaded.ok, false);
      assert.equal(downloaded.type, 'string');
      assert.match(downloaded.error, /another key/);
      assert.equal((await update(shell.page, 'install', handle)).ok, false);
      assert.equal(existsSync(record), false, 'the refused package never ran');
      assert.equal(shell.running(), true);
    } finally {
      await shell.close();
    }
  });

  await t.test('an old package offered as a new version is refused and never runs', async () => {
    // A genuine 0.0.1 release; then whoever controls the manifest offers it as 9.9.9.
    await publish(pkg, '0.0.1');
    const manifestFile = join(releasesDir, 'latest.json');
    const manifest = JSON.parse(await readFile(manifestFile, 'utf8'));
    await writeFile(manifestFile, JSON.stringify({ ...manifest, version: '9.9.9' }));
    const shell = await launch({ env });
    try {
      const checked = await update(shell.page, 'check', { timeout_ms: 8000 });
      assert.equal(checked.ok, true, JSON.stringify(checked));
      assert.equal(checked.value.version, '9.9.9');
      const handle = { handle: checked.value.handle };
      const downloaded = await update(shell.page, 'download', handle);
      assert.equal(downloaded.ok, false, JSON.stringify(downloaded));
      assert.match(downloaded.error, /signed for version 0\.0\.1, the manifest offers 9\.9\.9/);
      assert.equal((await update(shell.page, 'install', handle)).ok, false);
      assert.equal(existsSync(record), false, 'the old package never ran');
      assert.equal(shell.running(), true);
    } finally {
      await shell.close();
    }
  });

  await t.test(
    '0.2.0 signed by the stack key is installed on the sign-in screen by the program itself; it exits 0',
    async () => {
      // Nobody is signed in and no call is up: the page's own update flow checks after the
      // start-up restore, downloads, verifies and installs, and the program ends.
      await publish(pkg, '0.2.0');
      const shell = await launch({ env, connect: false });
      try {
        const ended = await Promise.race([
          shell.exited,
          new Promise((r) => setTimeout(() => r('still running'), 20000)),
        ]);
        assert.deepEqual(ended, { code: 0, signal: null });
        await waitFor(() => existsSync(record), { what: 'the installer record' });
        assert.equal(await readFile(record, 'utf8'), '--update\n');
      } finally {
        await shell.close();
      }
    },
  );

  await t.test('a stalled endpoint fails the check within its time limit', async () => {
    // Packets to the origin vanish: the connection is never answered.
    const address = process.env.TAMSELL_STACK_WEB_ADDR ?? '192.0.2.10';
    const rules = `table inet tamsell_update_stall {\n chain out {\n  type filter hook output priority 0;\n  ip daddr ${address} tcp dport 443 drop\n }\n}\n`;
    const nft = execFile('nft', ['-f', '-']);
    nft.stdin.end(rules);
    await new Promise((resolve, reject) => nft.on('exit', (code) => (code === 0 ? resolve() : reject(code))));
    const shell = await launch({ env });
    try {
      const started = Date.now();
      const checked = await update(shell.page, 'check', { timeout_ms: 8000 });
      const took = Date.now() - started;
      assert.equal(checked.ok, false);
      assert.equal(checked.type, 'string');
      assert.match(checked.error, /timed out/i, 'the endpoint was stalled, not refused');
      assert.ok(took < 10000, `the check failed after ${took} ms`);
    } finally {
      await shell.close();
      await run('nft', ['delete', 'table', 'inet', 'tamsell_update_stall']);
    }
  });
});
