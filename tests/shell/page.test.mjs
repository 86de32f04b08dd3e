// The embedded front end as the program serves it: tamsell://app, the content policy in
// force, MIME types, media permissions for the app origin only, the Origin header it sends.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { once } from 'node:events';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, buildDir, invoke, sleep, waitFor } from './fixture.mjs';

// The policy the build must have put into the page, from the build's own settings.
function expectedPolicy() {
  const cache = readFileSync(join(buildDir, 'CMakeCache.txt'), 'utf8');
  const origin = /^TAMSELL_SERVICE_ORIGIN:STRING=(.*)$/m.exec(cache)[1].replace(/\/$/, '');
  const authority = origin.replace(/^https:\/\//, '');
  return [
    "default-src 'self'",
    `connect-src tamsell://app ${origin} wss://${authority}`,
    "img-src 'self' tamsell://app data: blob:",
    "style-src 'self' 'unsafe-inline'",
    "script-src 'self' 'wasm-unsafe-eval'",
    "font-src 'self' data:",
    "media-src 'self' blob:",
    "worker-src 'self' blob:",
    "frame-src 'none'",
  ].join('; ');
}

// A loopback server standing for "some other origin"; it records what reaches it.
async function otherOrigin() {
  const requests = [];
  const files = new Map();
  const server = createServer((req, res) => {
    requests.push({ method: req.method, url: req.url, origin: req.headers.origin });
    const file = files.get(req.url);
    if (file) {
      res.writeHead(200, { 'content-type': file.type });
      res.end(file.body);
      return;
    }
    res.writeHead(200, { 'access-control-allow-origin': '*', 'content-type': 'text/plain' });
    res.end('reached');
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return { requests, files, url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

test('the served page, its content policy and its permissions', async (t) => {
  const shell = await launch();
  const other = await otherOrigin();
  t.after(async () => {
    other.close();
    await shell.close();
  });
  const { page } = shell;

  await t.test('served from tamsell://app as a secure context, the sign-in screen visible', async () => {
    assert.equal(page.url(), 'tamsell://app/index.html');
    // Nothing is saved (or the service is out of reach): the restore ends on the sign-in screen.
    await page.waitForFunction(() => document.querySelector('.sign-in') !== null, { timeout: 10000 });
    const facts = await page.evaluate(() => {
      const text = [...document.querySelectorAll('button')].find((e) => e.textContent.includes('Войти в Tamsell'));
      const box = text?.getBoundingClientRect();
      return { origin: self.origin, secure: isSecureContext, visible: !!box && box.width > 0 && box.height > 0 };
    });
    assert.deepEqual(facts, { origin: 'tamsell://app', secure: true, visible: true });
  });

  await t.test('the policy is the first element of <head>, with every source in order', async () => {
    const first = await page.evaluate(() => {
      const el = document.head.firstElementChild;
      return { tag: el.tagName, equiv: el.getAttribute('http-equiv'), content: el.getAttribute('content') };
    });
    assert.deepEqual(first, { tag: 'META', equiv: 'Content-Security-Policy', content: expectedPolicy() });
  });

  await t.test('the noise filter: its WebAssembly read and compiled, its worklet module added', async () => {
    const assets = readdirSync(join(buildDir, 'client', 'assets'));
    const wasm = assets.find((name) => /^rnnoise_simd-[\w-]+\.wasm$/.test(name));
    const worklet = assets.find((name) => /^workletProcessor-[\w-]+\.js$/.test(name));
    assert.ok(wasm && worklet, `the filter's files among ${assets}`);
    const outcome = await page.evaluate(
      async ([wasmPath, workletPath]) => {
        // XMLHttpRequest, as the client reads it: fetch() refuses this shell's own scheme.
        const bytes = await new Promise((resolve, reject) => {
          const request = new XMLHttpRequest();
          request.open('GET', wasmPath);
          request.responseType = 'arraybuffer';
          request.onload = () => resolve(request.response);
          request.onerror = () => reject(new Error('read failed'));
          request.send();
        });
        await WebAssembly.compile(bytes);
        const context = new AudioContext({ sampleRate: 48000 });
        await context.audioWorklet.addModule(workletPath);
        await context.close();
        return {
          bytes: bytes.byteLength,
          evalRefused: (() => {
            try {
              return new Function('return 1')() !== 1;
            } catch {
              return true;
            }
          })(),
        };
      },
      [`/assets/${wasm}`, `/assets/${worklet}`],
    );
    assert.equal(outcome.bytes, readFileSync(join(buildDir, 'client', 'assets', wasm)).length);
    assert.equal(outcome.evalRefused, true, "'wasm-unsafe-eval' admits WebAssembly only, never eval");
  });

  await t.test('every file with its MIME type; unknown paths fail', async () => {
    const cdp = await page.createCDPSession();
    const types = new Map();
    cdp.on('Network.responseReceived', ({ response }) => types.set(new URL(response.url).pathname, response.mimeType));
    await cdp.send('Network.enable');
    await page.reload({ waitUntil: 'load' });
    await cdp.detach();
    const byPath = Object.fromEntries(types);
    assert.equal(byPath['/index.html'], 'text/html');
    assert.equal(byPath['/qtwebchannel/qwebchannel.js'], 'text/javascript');
    assert.equal(byPath['/tamsell-host/transport.js'], 'text/javascript');
    assert.equal(byPath['/galene/protocol.js'], 'text/javascript');
    const hashed = Object.keys(byPath).filter((p) => /^\/assets\/index-[\w-]+\.(js|css)$/.test(p));
    assert.equal(hashed.length, 2, `hashed module script and style sheet among ${Object.keys(byPath)}`);
    for (const path of hashed) assert.equal(byPath[path], path.endsWith('.js') ? 'text/javascript' : 'text/css');

    const missing = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const s = document.createElement('script');
          s.src = '/assets/missing.js';
          s.onload = () => resolve('loaded');
          s.onerror = () => resolve('failed');
          document.head.append(s);
        }),
    );
    assert.equal(missing, 'failed');
  });

  await t.test('inline script, eval and connections to other origins are blocked', async () => {
    const outcome = await page.evaluate(async (otherUrl) => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      const inline = document.createElement('script');
      inline.textContent = 'window.inlineRan = true;';
      document.head.append(inline);
      // A string timer compiles code later in the page's own context (an eval inside this
      // DevTools evaluation would be exempt from the policy).
      try {
        setTimeout('window.stringTimerRan = true', 0);
      } catch {
        /* refused */
      }
      let fetched = 'resolved';
      try {
        await fetch(`${otherUrl}/probe`);
      } catch (e) {
        fetched = e.name;
      }
      let socket = 'open';
      await new Promise((resolve) => {
        try {
          const ws = new WebSocket(`ws://${new URL(otherUrl).host}/socket`);
          ws.onerror = () => {
            socket = 'error';
            resolve();
          };
          ws.onopen = () => resolve();
        } catch (e) {
          socket = e.name;
          resolve();
        }
      });
      await new Promise((r) => setTimeout(r, 100));
      return {
        inlineRan: window.inlineRan === true,
        evalRan: window.stringTimerRan === true,
        fetched,
        socket,
        violations,
      };
    }, other.url);
    assert.equal(outcome.inlineRan, false);
    assert.equal(outcome.evalRan, false);
    assert.equal(outcome.fetched, 'TypeError');
    assert.notEqual(outcome.socket, 'open');
    assert.ok(
      outcome.violations.some((v) => v.startsWith('script-src')),
      outcome.violations.join(),
    );
    assert.ok(
      outcome.violations.some((v) => v.startsWith('connect-src')),
      outcome.violations.join(),
    );
    assert.deepEqual(other.requests, [], 'nothing reached the other origin');
  });

  await t.test('camera, microphone and screen capture are granted to the app origin', async () => {
    const kinds = await page.evaluate(async () => {
      const media = await navigator.mediaDevices.getUserMedia({ audio: true, video: true });
      const screen = await navigator.mediaDevices.getDisplayMedia({ video: true });
      const result = {
        media: media
          .getTracks()
          .map((t) => t.kind)
          .sort(),
        screen: screen.getTracks().map((t) => t.kind),
      };
      for (const track of [...media.getTracks(), ...screen.getTracks()]) track.stop();
      return result;
    });
    assert.deepEqual(kinds, { media: ['audio', 'video'], screen: ['video'] });
  });

  await t.test('page code opens no new window and the page keeps working', async () => {
    // Qt gives a new window nowhere to go; it must be refused at once, whether the page opens
    // it by script or through a link with a target.
    const answered = (what, promise) =>
      Promise.race([promise, sleep(5000).then(() => assert.fail(`${what}: the page stopped answering`))]);
    const opened = await answered(
      'window.open',
      page.evaluate((u) => {
        const opened = [window.open(`${u}/popup`), window.open('about:blank', '_blank', 'popup')];
        return opened.map((w) => w === null);
      }, other.url),
    );
    assert.deepEqual(opened, [true, true], 'window.open answers null');
    // A real click (a user gesture, which a popup blocker lets through) on a link with a target.
    await page.evaluate((u) => {
      const link = Object.assign(document.createElement('a'), { id: 'away', href: `${u}/linked`, target: '_blank' });
      link.textContent = 'away';
      Object.assign(link.style, { position: 'fixed', top: '0', left: '0', zIndex: '99999' });
      document.body.append(link);
    }, other.url);
    await answered('link click', page.click('#away'));
    await answered(
      'after the click',
      page.evaluate(() => document.getElementById('away').remove()),
    );
    assert.match(
      await answered(
        'after',
        page.evaluate(() => location.href),
      ),
      /^tamsell:\/\/app\//,
      'still the app',
    );
    assert.deepEqual(
      other.requests.filter((r) => r.url === '/popup' || r.url === '/linked'),
      [],
      'nothing was loaded for a new window',
    );
    assert.equal(shell.running(), true);
  });

  await t.test('the page loads no frames, not even the app itself', async () => {
    // The app itself in a frame: refused by the policy, so no second page with the bridge.
    const framed = await page.evaluate(async () => {
      const violations = [];
      const seen = (e) => violations.push(e.violatedDirective);
      document.addEventListener('securitypolicyviolation', seen);
      const frame = Object.assign(document.createElement('iframe'), { src: '/index.html' });
      document.body.append(frame);
      await new Promise((r) => setTimeout(r, 1000));
      let reached;
      try {
        reached = frame.contentWindow.location.href;
      } catch (error) {
        reached = error.name;
      }
      frame.remove();
      document.removeEventListener('securitypolicyviolation', seen);
      return { violations, reached };
    });
    assert.ok(framed.violations.includes('frame-src'), framed.violations.join());
    assert.notEqual(framed.reached, 'tamsell://app/index.html');
  });

  await t.test('the Origin header of a cross-origin request is tamsell://app', async (t) => {
    // Only with the policy lifted for this check: the policy itself lets no such request out.
    const cdp = await page.createCDPSession();
    await cdp.send('Page.setBypassCSP', { enabled: true });
    await page.reload({ waitUntil: 'load' });
    const status = await page.evaluate(async (u) => (await fetch(`${u}/origin-probe`)).status, other.url);
    await cdp.send('Page.setBypassCSP', { enabled: false });
    await cdp.detach();
    assert.equal(status, 200);
    const probe = other.requests.find((r) => r.url === '/origin-probe');
    assert.equal(probe.origin, 'tamsell://app');
    t.diagnostic(`Origin header: ${probe.origin}`);
  });

  await t.test('a page of another origin never loads in the window', async () => {
    // The window shows the app and nothing else; what a foreign page could try (capture, the
    // bridge) is refused again in the permission and bridge checks behind this.
    other.files.set('/foreign.html', { type: 'text/html', body: '<!doctype html><p>foreign</p>' });
    await assert.rejects(page.goto(`${other.url}/foreign.html`, { waitUntil: 'load' }), /ERR_ABORTED/);
    assert.equal(page.url(), 'tamsell://app/index.html');
    assert.deepEqual(
      other.requests.filter((r) => r.url === '/foreign.html'),
      [],
      'nothing was fetched from the other origin',
    );
    const version = await invoke(page, 'windows_version');
    assert.equal(version.ok, true);
  });
});

// Its own program: a page that this leaves frozen must not take the other cases with it.
test('an empty frame (never refused, of the page’s own origin) opens no window on a click', async (t) => {
  const shell = await launch();
  t.after(() => shell.close());
  const { page } = shell;
  const answered = (what, promise) =>
    Promise.race([promise, sleep(5000).then(() => assert.fail(`${what}: the page stopped answering`))]);
  // A real click (a user gesture) on a button whose handler calls the frame's own window.open,
  // taken in the task that made the frame: before any script of the program reaches the frame.
  await page.evaluate(() => {
    const frame = Object.assign(document.createElement('iframe'), { id: 'empty-frame' });
    Object.assign(frame.style, { position: 'fixed', top: '0', left: '0', zIndex: '99999', background: 'white' });
    document.body.append(frame);
    const open = frame.contentWindow.open.bind(frame.contentWindow);
    const button = frame.contentDocument.createElement('button');
    button.textContent = 'open';
    Object.assign(button.style, { position: 'fixed', top: '0', left: '0' });
    frame.contentDocument.body.append(button);
    window.frameOpened = 'not clicked';
    button.addEventListener('click', () => {
      window.frameOpened = open('about:blank');
    });
  });
  await answered('the click in the frame', page.mouse.click(10, 10));
  // Refused: no window at all, or one that is closed before it is ever shown.
  const state = () =>
    page.evaluate(() => {
      const opened = window.frameOpened;
      if (typeof opened === 'string') return opened;
      return opened === null ? 'no window' : opened.closed ? 'closed' : 'open';
    });
  let last;
  await waitFor(
    async () => {
      last = await answered('after the click', state());
      return last === 'no window' || last === 'closed';
    },
    { timeout: 5000, what: 'the refusal' },
  ).catch((error) => assert.fail(`${error.message}; the window the frame opened: ${last}`));
  await waitFor(async () => (await shell.browser.targets()).filter((target) => target.type() === 'page').length === 1, {
    what: 'the app page as the only page',
  });
  await answered(
    'removing the frame',
    page.evaluate(() => document.getElementById('empty-frame').remove()),
  );
  assert.equal(shell.running(), true);
});
