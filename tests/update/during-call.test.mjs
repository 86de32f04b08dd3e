// A release that arrives while the user is in a call, with the real program driven like a
// person (typing and clicking what the window shows; DevTools only reads the window): the
// program keeps it back during the call and installs it right after the user leaves, then
// ends with status 0; the saved session survives. Runs inside the stack's namespace
// (tests/ci/45-update.sh) with the program built for the stack.
//
// The program checks once per start, right after the start-up restore, before anyone can
// join a call. So the release is published before the start, and its package is served by a
// server of the test on the stack's address (with the stack's certificate), which holds the
// download until the user is in the call: the update becomes ready in the middle of it.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { once } from 'node:events';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { promisify } from 'node:util';
import { click, firstSeen, see, type } from '../e2e/program/person.mjs';
import { IN_ROOM, join as joinCall, quitFromTray, ROOMS, SIGN_IN, signIn } from '../e2e/program/steps.mjs';
import {
  exitOf,
  makeHome,
  ownerCode,
  sessionFile,
  sleep,
  startDisplay,
  startProgram,
  waitFor,
} from '../e2e/program/programs.mjs';
import { repo } from '../shell/fixture.mjs';

const run = promisify(execFile);
const stackDir = process.env.TAMSELL_STACK_DIR;
const ca = process.env.TAMSELL_STACK_CA;
assert.ok(stackDir && ca, 'run inside the stack: scripts/stack exec');
const releasesDir = join(stackDir, 'releases');
const ROOM = 'Кухня';
const PACKAGE_PORT = 8443;

// Serves /updates/packages/<name> from the release folder once `deliver()` is called.
async function heldPackageServer() {
  let deliver;
  const delivering = new Promise((r) => {
    deliver = r;
  });
  let requested;
  const request = new Promise((r) => {
    requested = r;
  });
  let delivered;
  const done = new Promise((r) => {
    delivered = r;
  });
  const server = createServer(
    {
      cert: await readFile(join(stackDir, 'pki', 'server.pem')),
      key: await readFile(join(stackDir, 'pki', 'server.key')),
    },
    async (req, res) => {
      const name = basename(new URL(req.url, 'https://x').pathname);
      requested(name);
      await delivering;
      const bytes = await readFile(join(releasesDir, 'packages', name)).catch(() => null);
      if (!bytes) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length });
      res.on('finish', () => delivered());
      res.end(bytes);
    },
  );
  server.listen(PACKAGE_PORT, process.env.TAMSELL_STACK_WEB_ADDR ?? '192.0.2.10');
  await once(server, 'listening');
  return { request, deliver, delivered: done, close: () => server.close() };
}

// Three starts of the program and a call: more than the suite's default time per test.
test(
  'a release that becomes ready during a call is installed right after the user leaves',
  { timeout: 300000 },
  async (t) => {
    const display = await startDisplay();
    const home = await makeHome('update');
    const dir = await mkdtemp(join(tmpdir(), 'tamsell-update-call-'));
    const record = join(dir, 'installer-ran');
    const pkg = join(dir, 'package.sh');
    await writeFile(pkg, `#!/bin/sh\nprintf '%s\\n' "$@" > '${record}'\n`);
    // The program trusts the stack's CA for its own requests through OpenSSL's usual variable
    // (the page through the home's NSS database); its installer goes to its own folder.
    const env = { SSL_CERT_FILE: ca, TMPDIR: dir };
    const running = [];
    const start = async () => {
      const shell = await startProgram({ display: display.display, home, env });
      running.push(shell);
      return shell;
    };
    let packages;
    t.after(async () => {
      for (const shell of running) await shell.close();
      packages?.close();
      display.stop();
      await rm(join(releasesDir, 'latest.json'), { force: true });
      await rm(join(releasesDir, 'packages'), { recursive: true, force: true });
      await rm(home, { recursive: true, force: true });
      await rm(dir, { recursive: true, force: true });
    });
    await rm(join(releasesDir, 'latest.json'), { force: true });

    // No release yet: the user signs in, makes a room and quits; the session is saved.
    let shell = await start();
    assert.equal(await firstSeen(shell.page, [SIGN_IN, ROOMS]), SIGN_IN);
    await signIn(shell.page, 'Саша', ownerCode());
    await click(shell.page, 'Создать комнату');
    await type(shell.page, 'Название', ROOM);
    await click(shell.page, 'Создать комнату', { scope: '[role="dialog"]' });
    await see(shell.page, 'Присоединиться');
    assert.deepEqual(await quitFromTray(shell), { code: 0, signal: null, left: [] });
    await stat(sessionFile(home));

    // Version 0.2.0, signed with the stack's key; its package lies behind the held server.
    packages = await heldPackageServer();
    const origin = `${process.env.TAMSELL_STACK_ORIGIN ?? 'https://tamsell.test'}:${PACKAGE_PORT}`;
    await run(join(repo, 'scripts', 'release'), [pkg, '0.2.0', '--target', 'linux-x86_64'], {
      env: { ...process.env, TAMSELL_RELEASE_ORIGIN: origin },
    });

    shell = await start();
    assert.equal(await firstSeen(shell.page, [SIGN_IN, ROOMS], { timeout: 20000 }), ROOMS);
    // The check after the restore found the release and the download has begun.
    assert.match(await packages.request, /^tamsell-0\.2\.0-linux-x86_64$/);
    await see(shell.page, ROOM);
    await joinCall(shell.page);

    // The package arrives during the call and is verified; the call goes on, nothing is started.
    packages.deliver();
    await packages.delivered;
    await sleep(3000);
    assert.equal(shell.running(), true, 'the program runs on during the call');
    assert.equal(existsSync(record), false, 'no installer during the call');
    await see(shell.page, IN_ROOM);

    // Leaving the call: the installer starts at once with the update argument and the program
    // ends with status 0.
    await click(shell.page, 'Выйти', { endsProgram: true });
    assert.deepEqual(await exitOf(shell, 20000), { code: 0, signal: null }, shell.output().slice(-2000));
    await waitFor(() => existsSync(record), { what: 'the installer record' });
    assert.equal(await readFile(record, 'utf8'), '--update\n');

    // The saved session survived the update: the next start (no release any more) restores it.
    await rm(join(releasesDir, 'latest.json'), { force: true });
    shell = await start();
    assert.equal(await firstSeen(shell.page, [SIGN_IN, ROOMS], { timeout: 20000 }), ROOMS);
    await see(shell.page, ROOM);
    assert.deepEqual(await quitFromTray(shell), { code: 0, signal: null, left: [] });
  },
);
