// One running copy per user and data folder: a later start on the same data shows the running
// copy's window and ends with 0 without starting anything of its own; a killed copy's socket
// blocks nothing; a copy that is ending (finish_exit, an update) hands over to the new start.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, x11, waitFor, sleep } from './fixture.mjs';

const within = (ms, promise, what, output = () => '') =>
  Promise.race([promise, sleep(ms).then(() => assert.fail(`${what}: nothing after ${ms} ms\n${output()}`))]);

async function socketsIn(home) {
  return (await readdir(join(home, 'runtime'))).filter((name) => name.endsWith('.sock'));
}

async function devToolsAnswers(port) {
  try {
    return (await fetch(`http://127.0.0.1:${port}/json/version`)).ok;
  } catch {
    return false;
  }
}

test('one running copy per user and data folder', async (t) => {
  // One home for every copy here: each launch's own folder goes when that copy is closed.
  const home = await mkdtemp(join(tmpdir(), 'tamsell-ih-'));
  let running = await launch({ home });
  t.after(async () => {
    await running.close();
    await rm(home, { recursive: true, force: true });
  });

  await t.test('a second start shows the hidden window, starts nothing and ends with 0', async () => {
    await x11('close');
    await waitFor(() => running.page.evaluate(() => document.visibilityState === 'hidden'), { what: 'hidden' });
    // Its own cache folder: the browser engine, had it started, would have written there.
    const cache = join(running.dir, 'second-cache');
    await mkdir(cache);
    const second = await launch({ home, connect: false, env: { XDG_CACHE_HOME: cache } });
    try {
      assert.deepEqual(await within(15000, second.exited, 'the second start', second.output), {
        code: 0,
        signal: null,
      });
      await waitFor(() => running.page.evaluate(() => document.visibilityState === 'visible'), {
        what: 'the running window shown again',
      });
      assert.equal((await x11('info')).mapped, true);
      await waitFor(() => running.page.evaluate(() => document.hasFocus()), { what: 'the focus' });
      assert.equal(running.running(), true);
      assert.deepEqual(await readdir(cache), [], 'the second start wrote nothing');
      assert.equal(await devToolsAnswers(second.port), false);
    } finally {
      await second.close();
    }
  });

  await t.test('a killed copy leaves its socket behind, and the next start runs all the same', async () => {
    process.kill(-running.app.pid, 'SIGKILL');
    await running.exited;
    assert.equal((await socketsIn(home)).length, 1, 'the stale socket is there');
    await running.close();
    running = await launch({ home });
    assert.equal(running.running(), true);
  });

  await t.test('another data folder runs beside it', async () => {
    const other = await launch();
    try {
      assert.equal(other.running(), true);
      assert.equal(running.running(), true);
    } finally {
      await other.close();
    }
  });

  await t.test('a start while the running copy ends (as after an update) waits and takes over', async () => {
    const ending = running;
    // Not awaited: the program ends before it could answer.
    void ending.page.evaluate(() => void window.tamsellHost.invoke('finish_exit', {})).catch(() => {});
    running = await launch({ home });
    try {
      assert.deepEqual(await within(15000, ending.exited, 'the ending copy'), { code: 0, signal: null });
      assert.equal(running.running(), true);
      assert.equal(await running.page.evaluate(() => document.visibilityState), 'visible');
      assert.ok(existsSync(join(home, 'runtime', (await socketsIn(home))[0])), 'the new copy serves the socket');
    } finally {
      await ending.close();
    }
  });
});
