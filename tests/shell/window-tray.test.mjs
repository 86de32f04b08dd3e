// The main window, its close handling, the tray icon and menu, and the exit handshake, driven
// through X11 (close requests) and the session bus (the tray, as a desktop panel sees it).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch, x11, waitFor, sleep, invoke, helperLog, alive, WINDOW_TITLE } from './fixture.mjs';

// Pixel (x, y) of the tray icon as the panel receives it: ARGB32, network byte order.
function pixel(icon, x, y) {
  const bytes = Buffer.from(icon.argb, 'base64');
  const at = (y * icon.width + x) * 4;
  return { a: bytes[at], r: bytes[at + 1], g: bytes[at + 2], b: bytes[at + 3] };
}

const violet = { a: 255, r: 0x75, g: 0x5b, b: 0xe7 };
const white = { a: 255, r: 255, g: 255, b: 255 };

test('window settings, tray icon, close hides and "show" restores the same page', async (t) => {
  const shell = await launch();
  t.after(() => shell.close());
  const { page, tray } = shell;

  await t.test('window: title, 1280 × 820 centred, minimum 800 × 650, shown and focused', async () => {
    const win = await waitFor(
      async () => {
        const w = await x11('info');
        return w.mapped && w;
      },
      { what: 'the mapped window' },
    );
    assert.equal(win.width, 1280);
    assert.equal(win.height, 820);
    assert.equal(win.x, Math.round((win.screen_width - 1280) / 2));
    assert.equal(win.y, Math.round((win.screen_height - 820) / 2));
    assert.equal(win.min_width, 800);
    assert.equal(win.min_height, 650);
    assert.equal(await page.evaluate(() => document.visibilityState), 'visible');
    await waitFor(() => page.evaluate(() => document.hasFocus()), { what: 'the focus' });
  });

  await t.test('zoom by Ctrl+wheel and Ctrl+plus/minus is off; other keys reach the page', async () => {
    await page.evaluate(() => {
      window.keysSeen = [];
      addEventListener('keydown', (e) => window.keysSeen.push(e.key));
    });
    await x11('zoom');
    await waitFor(() => page.evaluate(() => window.keysSeen.includes('a')), { what: 'the plain key' });
    assert.deepEqual(await page.evaluate(() => [devicePixelRatio, innerWidth]), [1, 1280]);
  });

  await t.test('tray: icon drawn by the core, tooltip, two entries in order', async () => {
    const props = await tray.props();
    assert.equal(props.tooltip.title, WINDOW_TITLE);
    const icon = props.icons.find((i) => i.width === 32 && i.height === 32);
    assert.ok(icon, `a 32 × 32 image among ${props.icons.map((i) => i.width).join(', ')}`);
    for (let i = 0; i < 32; i++) {
      assert.equal(pixel(icon, i, 0).a, 0, `top row pixel ${i} transparent`);
      assert.equal(pixel(icon, 0, i).a, 0, `left column pixel ${i} transparent`);
    }
    assert.deepEqual(pixel(icon, 16, 16), violet);
    assert.deepEqual(pixel(icon, 18, 8), white);
    assert.deepEqual(pixel(icon, 18, 7), violet);

    const entries = await tray.menu();
    assert.deepEqual(
      entries.map((e) => [e.label, e.enabled, e.visible]),
      [
        ['Показать Tamsell', true, true],
        ['Выйти', true, true],
      ],
    );
    for (const entry of entries) assert.deepEqual(entry.shortcut, [], `${entry.label} has no accelerator`);
  });

  await t.test('a panel that restarts is given the icon again, with its menu', async () => {
    const panel = await shell.restartTray();
    await panel.item();
    assert.equal((await panel.props()).tooltip.title, WINDOW_TITLE);
    assert.deepEqual(
      (await panel.menu()).map((e) => e.label),
      ['Показать Tamsell', 'Выйти'],
    );
  });

  await t.test('a close request hides the window; the program and the page live on', async () => {
    await page.evaluate(() => {
      window.pageMarker = 'still here';
    });
    await x11('close');
    await waitFor(() => page.evaluate(() => document.visibilityState === 'hidden'), { what: 'the page to be hidden' });
    assert.equal((await x11('info')).mapped, false);
    await sleep(300);
    assert.ok(shell.running(), 'the process keeps running');
    // The hidden page goes on working: host commands still answer.
    assert.deepEqual(await invoke(page, 'set_call_active', { active: true }), { ok: true, value: null });

    // A second request while hidden changes nothing.
    await x11('close');
    await sleep(200);
    assert.ok(shell.running());
  });

  await t.test('"Показать Tamsell" shows the same page again, focused', async () => {
    // The panel that came back after the restart above.
    await shell.tray.click('Показать Tamsell');
    await waitFor(() => page.evaluate(() => document.visibilityState === 'visible'), {
      what: 'the page to be visible',
    });
    const win = await x11('info');
    assert.equal(win.mapped, true);
    assert.equal(await page.evaluate(() => window.pageMarker), 'still here');
    assert.equal(page.url(), 'tamsell://app/index.html');
    await waitFor(() => page.evaluate(() => document.hasFocus()), { what: 'the focus' });
  });
});

// A notification goes to the desktop's notification service from the tray icon; its click
// brings the hidden window back and reaches every listener with the notification's tag.
test('notifications: shown by the desktop, a click shows the window and tells the page the tag', async (t) => {
  const shell = await launch();
  t.after(() => shell.close());
  const { page, tray } = shell;
  await page.evaluate(async () => {
    window.clicks = [];
    for (const name of ['a', 'b']) {
      await window.tamsellHost.listen('notification-clicked', (e) =>
        window.clicks.push(`${name} ${JSON.stringify(e)}`),
      );
    }
  });

  const shown = { title: 'Аня в комнате «Кухня»', body: 'Звонок идёт. Нажмите, чтобы открыть комнату.', tag: '"r1"' };
  assert.deepEqual(await invoke(page, 'show_notification', shown), { ok: true, value: null });
  const [notification] = await waitFor(
    async () => {
      const list = await tray.notifications();
      return list.length > 0 && list;
    },
    { what: 'the notification at the desktop' },
  );
  assert.equal(notification.summary, shown.title);
  assert.equal(notification.body, shown.body);

  const refused = await invoke(page, 'show_notification', { title: '', body: '', tag: 'x' });
  assert.deepEqual(refused, {
    ok: false,
    error: 'invalid argument `title` of command `show_notification`: empty',
    type: 'string',
  });

  await x11('close');
  await waitFor(() => page.evaluate(() => document.visibilityState === 'hidden'), { what: 'the page to be hidden' });
  await tray.clickNotification(notification.id);
  await waitFor(() => page.evaluate(() => document.visibilityState === 'visible'), { what: 'the window back' });
  assert.equal((await x11('info')).mapped, true);
  await waitFor(() => page.evaluate(() => window.clicks.length === 2), { what: 'the click at both listeners' });
  assert.deepEqual((await page.evaluate(() => window.clicks)).sort(), [
    'a {"event":"notification-clicked","payload":{"tag":"\\"r1\\""}}',
    'b {"event":"notification-clicked","payload":{"tag":"\\"r1\\""}}',
  ]);
});

// The page's own application view answers "exit-requested" (it leaves any call, then asks
// for finish_exit), so the tray's "Выйти" ends the program through the page.
test('exit handshake: "Выйти" reaches every listener once, the page asks for finish_exit, the program ends with 0 after the helper', async (t) => {
  const log = join(process.env.TMPDIR ?? '/tmp', `tamsell-helper-${process.pid}-${Date.now()}.log`);
  const shell = await launch({
    env: {
      TAMSELL_TEST_LOOPBACK_LOG: log,
      TAMSELL_TEST_LOOPBACK_PCM_BYTES: '-1',
      TAMSELL_TEST_LOOPBACK_PAUSE_MS: '20',
    },
  });
  t.after(() => shell.close());
  const { page, tray } = shell;
  // The listeners report through the console: the page is gone once the program has ended.
  const seen = [];
  page.on('console', (message) => {
    if (message.text().startsWith('exit-seen ')) seen.push(message.text());
  });

  const format = await invoke(page, 'start_wasapi_capture', {});
  assert.deepEqual(format, { ok: true, value: { sample_rate: 44100, channels: 2, bits_per_sample: 16 } });
  const pid = Number((await helperLog(log)).find((l) => l.startsWith('pid '))?.slice(4));
  assert.ok(alive(pid), 'the helper runs');
  await page.evaluate(async () => {
    for (const name of ['a', 'b']) {
      await window.tamsellHost.listen('exit-requested', (e) => console.log(`exit-seen ${name} ${JSON.stringify(e)}`));
    }
  });

  await tray.click('Выйти');
  const { code, signal } = await Promise.race([shell.exited, sleep(15000).then(() => ({ code: 'still running' }))]);
  assert.equal(signal, null);
  assert.equal(code, 0);
  assert.deepEqual(seen.sort(), [
    'exit-seen a {"event":"exit-requested","payload":null}',
    'exit-seen b {"event":"exit-requested","payload":null}',
  ]);
  const lines = await helperLog(log);
  // The host wrote the end request (a byte, not end of file from a dying parent) and
  // waited: the helper's own exit line is there once the host is gone.
  assert.ok(
    lines.some((l) => /^end-request \d+$/.test(l)),
    `end request in ${lines.join(' | ')}`,
  );
  assert.ok(lines.includes('exit'), `helper exit in ${lines.join(' | ')}`);
  assert.ok(!alive(pid), 'the helper has ended');
});
