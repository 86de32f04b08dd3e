// window.tamsellHost against the real host: command round trips, the failures the page sees
// (bare strings), listeners, and the system-audio-frame stream from the test helper.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { launch, invoke, sleep, update, waitFor } from './fixture.mjs';

const run = promisify(execFile);

test('host commands through window.tamsellHost', async (t) => {
  const home = await mkdtemp(join(tmpdir(), 'tamsell-home-'));
  const shell = await launch({ home });
  t.after(async () => {
    await shell.close();
    await rm(home, { recursive: true, force: true });
  });
  const { page } = shell;

  await t.test('the global has exactly invoke, listen and update and cannot be replaced', async () => {
    const shape = await page.evaluate(() => {
      const host = window.tamsellHost;
      try {
        window.tamsellHost = null;
      } catch {
        /* non-writable */
      }
      return { keys: Object.keys(host).sort(), frozen: Object.isFrozen(host), same: window.tamsellHost === host };
    });
    assert.deepEqual(shape, { keys: ['invoke', 'listen', 'update'], frozen: true, same: true });
  });

  await t.test('update operations answer later with a bare failure text; they are no host commands', async () => {
    // The built-in endpoint does not resolve outside the stack: the check fails in time.
    const started = Date.now();
    const checked = await update(page, 'check', { timeout_ms: 3000 });
    assert.equal(checked.ok, false);
    assert.equal(checked.type, 'string');
    assert.ok(Date.now() - started < 8000, 'the check ends within its time limit');
    for (const [name, args, word] of [
      ['download', { handle: 99 }, '99'],
      ['install', { handle: 99 }, '99'],
      ['check', {}, 'timeout_ms'],
      ['nope', {}, 'nope'],
    ]) {
      const answer = await update(page, name, args);
      assert.equal(answer.ok, false, name);
      assert.ok(answer.error.includes(word), `"${answer.error}" names ${word}`);
    }
    const asCommand = await invoke(page, 'check', { timeout_ms: 1000 });
    assert.equal(asCommand.ok, false);
    assert.match(asCommand.error, /not found/);
  });

  await t.test('commands that only act answer null; windows_version answers its record', async () => {
    for (const [name, args] of [
      ['set_call_active', { active: true }],
      ['set_call_active', { active: false, extra: 'ignored' }],
      ['stop_wasapi_capture', undefined],
    ]) {
      assert.deepEqual(await invoke(page, name, args), { ok: true, value: null }, name);
    }
    const version = await invoke(page, 'windows_version', { anything: [1, 2] });
    assert.equal(version.ok, true);
    assert.deepEqual(Object.keys(version.value).sort(), ['build', 'major']);
    assert.ok(Number.isInteger(version.value.major) && Number.isInteger(version.value.build));
  });

  await t.test('session round trip: save, load, clear, load', async () => {
    const token = 'обновление-✓-' + 'x'.repeat(300);
    assert.deepEqual(await invoke(page, 'load_saved_session'), { ok: true, value: null });
    assert.deepEqual(await invoke(page, 'save_session', { token }), { ok: true, value: null });
    assert.deepEqual(await invoke(page, 'load_saved_session'), { ok: true, value: token });
    assert.deepEqual(await invoke(page, 'clear_saved_session'), { ok: true, value: null });
    assert.deepEqual(await invoke(page, 'load_saved_session'), { ok: true, value: null });
  });

  await t.test('failures reject with a bare string naming what was wrong', async () => {
    const cases = [
      // [name, args, words the text must contain]
      ['nope', {}, ['nope']],
      ['Finish_exit', {}, ['Finish_exit']],
      ['finish-exit', {}, ['finish-exit']],
      ['finish_exit ', {}, ['finish_exit ']],
      ['set_call_active', { active: 'true' }, ['active', 'set_call_active']],
      ['set_call_active', {}, ['active', 'set_call_active']],
      ['set_call_active', [true], ['active', 'set_call_active']],
      ['save_session', { token: null }, ['token', 'save_session']],
      ['save_session', { token: 42 }, ['token', 'save_session']],
    ];
    for (const [name, args, words] of cases) {
      const answer = await invoke(page, name, args);
      assert.equal(answer.ok, false, `${name} ${JSON.stringify(args)} fails`);
      assert.equal(answer.type, 'string', 'the rejection is a bare string');
      for (const word of words) assert.ok(answer.error.includes(word), `"${answer.error}" names ${word}`);
    }
    // Arguments that cannot become JSON never reach the host.
    const unsendable = await page.evaluate(() =>
      window.tamsellHost.invoke('save_session', { token: 1n }).catch((e) => e),
    );
    assert.equal(typeof unsendable, 'string');
    assert.match(unsendable, /save_session/);
    assert.ok(shell.running(), 'no failure stops the host');
    assert.deepEqual(
      await invoke(page, 'load_saved_session'),
      { ok: true, value: null },
      'the failed save changed nothing',
    );
  });

  await t.test('calls are answered in order, each with its own result', async () => {
    const answers = await page.evaluate(() =>
      Promise.all([
        window.tamsellHost.invoke('save_session', { token: 'a' }),
        window.tamsellHost.invoke('load_saved_session'),
        window.tamsellHost.invoke('nope').catch((e) => `rejected: ${e}`),
        window.tamsellHost.invoke('save_session', { token: 'b' }),
        window.tamsellHost.invoke('load_saved_session'),
      ]),
    );
    assert.deepEqual(answers, [null, 'a', 'rejected: command nope not found', null, 'b']);
  });

  await t.test('the saved session outlives the program', async () => {
    await shell.close();
    const again = await launch({ home });
    try {
      assert.deepEqual(await invoke(again.page, 'load_saved_session'), { ok: true, value: 'b' });
    } finally {
      await again.close();
    }
  });
});

test('listeners and the system-audio-frame stream', async (t) => {
  const total = 300_000; // a multiple of 4: whole frames only
  const shell = await launch({
    env: { TAMSELL_TEST_LOOPBACK_PCM_BYTES: String(total), TAMSELL_TEST_LOOPBACK_CHUNK: '1234' },
  });
  t.after(() => shell.close());
  const { page } = shell;

  await t.test('every listener gets every frame, in stream order; unlisten stops one listener', async () => {
    await page.evaluate(async () => {
      const record = () => ({ bytes: [], sizes: [], shapes: new Set() });
      window.streams = { a: record(), b: record(), c: record() };
      const listener =
        (into) =>
        ({ event, payload }) => {
          into.shapes.add(`${event}:${Array.isArray(payload)}`);
          into.sizes.push(payload.length);
          for (const byte of payload) into.bytes.push(byte);
        };
      await window.tamsellHost.listen('system-audio-frame', listener(window.streams.a));
      // A listener that throws does not keep the events from the others.
      await window.tamsellHost.listen('system-audio-frame', () => {
        throw new Error('listener failure');
      });
      await window.tamsellHost.listen('system-audio-frame', listener(window.streams.b));
      const unlisten = await window.tamsellHost.listen('system-audio-frame', listener(window.streams.c));
      unlisten();
      // Events of another name never reach these listeners.
      await window.tamsellHost.listen('exit-requested', () => {
        window.streams.a.shapes.add('exit');
      });
    });
    assert.deepEqual(await invoke(page, 'start_wasapi_capture', {}), {
      ok: true,
      value: { sample_rate: 44100, channels: 2, bits_per_sample: 16 },
    });
    await waitFor(() => page.evaluate((n) => window.streams.b.bytes.length >= n, total), {
      timeout: 30000,
      what: 'the whole stream',
    });

    const result = await page.evaluate(() => {
      const check = (s) => ({
        count: s.bytes.length,
        firstWrong: s.bytes.findIndex((b, i) => b !== i % 256),
        sizesOk: s.sizes.every((n) => n > 0 && n <= 8192 && n % 4 === 0),
        shapes: [...s.shapes],
      });
      return { a: check(window.streams.a), b: check(window.streams.b), c: check(window.streams.c) };
    });
    const expected = { count: total, firstWrong: -1, sizesOk: true, shapes: ['system-audio-frame:true'] };
    assert.deepEqual(result.a, expected);
    assert.deepEqual(result.b, expected);
    assert.deepEqual(result.c, { count: 0, firstWrong: -1, sizesOk: true, shapes: [] });
    assert.deepEqual(await invoke(page, 'stop_wasapi_capture'), { ok: true, value: null });
  });
});

test('global shortcuts: set_shortcuts and the "shortcut" event', async (t) => {
  const shell = await launch();
  t.after(() => shell.close());
  const { page } = shell;
  // A key typed through this display's X server (XTest), as a person's keyboard would.
  const press = (...args) => run('xdotool', args);

  await t.test('keys that cannot be shortcuts are refused with the argument and command named', async () => {
    for (const [args, words] of [
      [{ mute: 'ShiftLeft', pushToTalk: null }, ['mute', 'set_shortcuts', 'modifier']],
      [{ mute: null, pushToTalk: 'Escape' }, ['pushToTalk', 'set_shortcuts', 'reserved']],
      [{ mute: 'F8', pushToTalk: 'F8' }, ['pushToTalk', 'same key']],
      [{ mute: 'ф', pushToTalk: null }, ['mute', 'no key name']],
      [{ mute: 8, pushToTalk: null }, ['mute', 'string or null']],
      [{ mute: 'F8' }, ['pushToTalk', 'missing']],
    ]) {
      const answer = await invoke(page, 'set_shortcuts', args);
      assert.equal(answer.ok, false, JSON.stringify(args));
      assert.equal(answer.type, 'string');
      for (const word of words) assert.ok(answer.error.includes(word), `"${answer.error}" names ${word}`);
    }
  });

  await t.test('a bound key pressed anywhere reaches every listener; an unbound one nobody', async () => {
    await page.evaluate(async () => {
      window.shortcuts = { a: [], b: [] };
      await window.tamsellHost.listen('shortcut', ({ payload }) => window.shortcuts.a.push(payload));
      await window.tamsellHost.listen('shortcut', ({ payload }) => window.shortcuts.b.push(payload));
    });
    assert.deepEqual(await invoke(page, 'set_shortcuts', { mute: 'F8', pushToTalk: 'F7' }), {
      ok: true,
      value: { available: true },
    });
    await press('key', 'F6', 'F8');
    await press('keydown', 'F7');
    await press('keyup', 'F7');
    const expected = [
      { action: 'mute-toggle' },
      { action: 'push-to-talk', pressed: true },
      { action: 'push-to-talk', pressed: false },
    ];
    await waitFor(() => page.evaluate((n) => window.shortcuts.b.length >= n, expected.length), {
      what: 'the shortcut events',
    });
    assert.deepEqual(await page.evaluate(() => window.shortcuts), { a: expected, b: expected });

    // Cleared: the host stops listening to the keyboard.
    assert.deepEqual(await invoke(page, 'set_shortcuts', { mute: null, pushToTalk: null }), {
      ok: true,
      value: { available: true },
    });
    await press('key', 'F8');
    await sleep(300);
    assert.equal(await page.evaluate(() => window.shortcuts.a.length), expected.length);
  });
});
