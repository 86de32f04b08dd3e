// The window behaves like an application: browser keys typed on the X server never reload,
// open tools, print, find, zoom or go back, while editing keys still reach the page; the right
// button opens the page's own cut/copy/paste menu in text fields and nothing elsewhere; the
// window never navigates away from the app.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, x11, sleep, waitFor } from './fixture.mjs';

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta']);

test('the app window refuses browser behaviour', async (t) => {
  const shell = await launch();
  t.after(() => shell.close());
  const { page } = shell;
  await waitFor(() => page.evaluate(() => document.hasFocus()), { what: 'the focus' });

  const navigations = [];
  page.on('framenavigated', (frame) => navigations.push(frame.url()));
  await page.evaluate(() => {
    window.tamsellMarker = 'still here';
    window.keysSeen = [];
    addEventListener('keydown', (e) => window.keysSeen.push(e.key));
  });

  await t.test('reload, developer, print, find and history keys do nothing; editing keys pass', async () => {
    const refused = [
      'F5',
      'ctrl+r',
      'ctrl+shift+r',
      'ctrl+F5',
      'shift+F5',
      'F12',
      'ctrl+shift+i',
      'ctrl+shift+j',
      'ctrl+shift+c',
      'ctrl+p',
      'ctrl+f',
      'F3',
      'alt+Left',
      'alt+Right',
      'ctrl+u',
    ];
    // Allowed chords last: once they have arrived, every refused one before them was handled.
    const { untypable } = await x11('keys', { args: [...refused, 'ctrl+c', 'ctrl+a', 'x'] });
    assert.deepEqual(untypable, []);
    await waitFor(() => page.evaluate(() => window.keysSeen.includes('x')), { what: 'the plain key' });
    // A reload the keys had started would commit a navigation shortly after; give it the time.
    await sleep(1000);
    const keys = (await page.evaluate(() => window.keysSeen)).filter((k) => !MODIFIER_KEYS.has(k));
    assert.deepEqual(keys, ['c', 'a', 'x'], 'only the editing keys and the letter reached the page');
    assert.equal(await page.evaluate(() => window.tamsellMarker), 'still here');
    assert.deepEqual(navigations, []);
    assert.equal(page.url(), 'tamsell://app/index.html');
  });

  await t.test('the right button: the page own menu in text fields, nothing elsewhere', async () => {
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'menu-probe';
      input.value = 'ABCD-1234';
      Object.assign(input.style, { position: 'fixed', left: '10px', top: '10px', width: '200px', zIndex: '999999' });
      document.body.append(input);
      input.focus();
      input.select();
    });
    await x11('click', { args: [30, 20, 3] });
    const labels = await waitFor(
      () =>
        page.evaluate(() => {
          const menu = document.getElementById('tamsell-edit-menu');
          return menu && [...menu.querySelectorAll('button')].map((b) => [b.textContent, !b.disabled]);
        }),
      { what: 'the edit menu' },
    );
    assert.deepEqual(labels, [
      ['Вырезать', true],
      ['Копировать', true],
      ['Вставить', true],
    ]);

    // Outside any field the menu closes and none opens.
    await x11('click', { args: [640, 780, 3] });
    await waitFor(() => page.evaluate(() => document.getElementById('tamsell-edit-menu') === null), {
      what: 'the menu to close',
    });
    await sleep(300);
    assert.equal(await page.evaluate(() => document.getElementById('tamsell-edit-menu')), null);
  });

  await t.test('a navigation away from the app is refused', async () => {
    await page.evaluate(() => {
      location.href = 'http://127.0.0.1:9/elsewhere';
    });
    await sleep(1000);
    assert.equal(page.url(), 'tamsell://app/index.html');
    assert.equal(await page.evaluate(() => window.tamsellMarker), 'still here');
  });
});
