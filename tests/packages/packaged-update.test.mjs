// The program as the tamsell package ships it (built with TAMSELL_SYSTEM_PACKAGE=ON): its update
// check, asked through the page's bridge, answers that the package manager updates it, and the
// program keeps running. It asks no manifest: this machine has no route to any service, so a
// check that asked would fail. Run by tests/ci/47-packages.sh under Xvfb.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { launch, sleep, update } from '../shell/fixture.mjs';

const build = process.env.TAMSELL_PACKAGE_BUILD;
assert.ok(build, 'TAMSELL_PACKAGE_BUILD names the packaged build (tests/ci/47-packages.sh)');

test('a packaged program leaves its updates to the package manager', async () => {
  const shell = await launch({
    program: join(build, 'host', 'tamsell'),
    helper: join(build, 'host', 'tamsell-audio-loopback'),
  });
  try {
    assert.deepEqual(await update(shell.page, 'check', { timeout_ms: 8000 }), {
      ok: true,
      value: { updates_from: 'package-manager' },
    });
    // The page's own check at start offered nothing to install either.
    await sleep(1000);
    assert.equal(shell.running(), true, shell.output());
  } finally {
    await shell.close();
  }
});
