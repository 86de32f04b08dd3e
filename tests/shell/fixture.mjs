// Starts the real program (build/host/tamsell) for one test: its own temporary home, its own
// session bus with a notification-area host (sni_host.py), Chromium's DevTools port, and
// puppeteer connected to the page. Needs an X display (the suite runs under xvfb-run).

import { spawn, execFile } from 'node:child_process';
import { once } from 'node:events';
import { appendFileSync } from 'node:fs';
import { copyFile, mkdir, mkdtemp, rm, readFile } from 'node:fs/promises';
import { createInterface } from 'node:readline';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
export const repo = resolve(here, '../..');
export const buildDir = process.env.TAMSELL_BUILD ?? join(repo, 'build');
export const WINDOW_TITLE = 'Tamsell — звонки с друзьями';
const PYTHON = '/usr/bin/python3'; // the distribution's, which has gi and Xlib
const run = promisify(execFile);

// The suite script kills whatever is listed here if a run is cut short (tests/ci/50-shell.sh);
// each child carries the list's name in its environment, so the script can tell ours from a
// process that has since taken over the number.
const pidFile = process.env.TAMSELL_SHELL_PID_FILE;
const marker = pidFile ? { TAMSELL_SHELL_PID_FILE: pidFile } : {};
export function remember(child, group = false) {
  if (pidFile) appendFileSync(pidFile, `${group ? -child.pid : child.pid}\n`);
  return child;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(check, { timeout = 10000, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

export async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

// Our own session bus, so each program has a fresh notification-area host.
async function startBus(dir) {
  const bus = remember(
    spawn(
      'dbus-daemon',
      ['--session', '--nofork', '--nopidfile', '--print-address=1', `--address=unix:path=${join(dir, 'bus')}`],
      { env: { ...process.env, ...marker }, stdio: ['ignore', 'pipe', 'ignore'] },
    ),
  );
  const [line] = await once(createInterface({ input: bus.stdout }), 'line');
  return { process: bus, address: line.trim() };
}

// The notification-area host: answers one JSON line per command.
async function startTrayHost(env) {
  const child = remember(spawn(PYTHON, [join(here, 'sni_host.py')], { env, stdio: ['pipe', 'pipe', 'inherit'] }));
  const lines = createInterface({ input: child.stdout });
  const pending = [];
  const registered = [];
  let ready;
  const readyPromise = new Promise((r) => {
    ready = r;
  });
  lines.on('line', (line) => {
    const message = JSON.parse(line);
    if (message.ready) ready();
    else if (message.registered) registered.push(message.registered);
    else pending.shift()?.(message);
  });
  await Promise.race([
    readyPromise,
    once(child, 'exit').then(() => {
      throw new Error('tray host ended');
    }),
  ]);
  const ask = (command) =>
    new Promise((resolveAnswer, reject) => {
      pending.push((answer) => (answer.error ? reject(new Error(answer.error)) : resolveAnswer(answer)));
      child.stdin.write(JSON.stringify(command) + '\n');
    });
  return {
    process: child,
    async item() {
      await waitFor(() => registered.length > 0, { what: 'the tray icon on the bus' });
      return 0;
    },
    props: async () => ask({ cmd: 'props', item: 0 }),
    menu: async () => (await ask({ cmd: 'menu', item: 0 })).entries,
    click: async (label) => ask({ cmd: 'click', item: 0, label }),
    notifications: async () => (await ask({ cmd: 'notifications' })).notifications,
    clickNotification: async (id) => ask({ cmd: 'click-notification', id }),
  };
}

// `display`: another X display than the suite's own (a program started with its DISPLAY).
// `args`: what the command takes after the title (keys: chords; click: x, y, button).
export async function x11(command, { display = process.env.DISPLAY, args = [] } = {}) {
  const { stdout } = await run(PYTHON, [join(here, 'x11_window.py'), command, WINDOW_TITLE, ...args.map(String)], {
    env: { ...process.env, DISPLAY: display },
  });
  return JSON.parse(stdout);
}

// The resource folder is the program's own folder: `program` (default: the build's) is copied
// into it, `helper` (default: the test helper) beside it as tamsell-audio-loopback. env: extra environment, inherited by the
// helper too. home: a home folder to reuse. connect: false returns at once, without waiting
// for the page (for a program that may end by itself while starting).
export async function launch({
  env = {},
  home,
  program = join(buildDir, 'host', 'tamsell'),
  helper = join(buildDir, 'host', 'tamsell-test-loopback'),
  connect = true,
} = {}) {
  const dir = await mkdtemp(join(tmpdir(), 'tamsell-shell-'));
  const bin = join(dir, 'bin');
  // A home given by the caller outlives this run (a second run can find what the first saved).
  home ??= join(dir, 'home');
  await mkdir(bin);
  await mkdir(join(home, 'runtime'), { recursive: true, mode: 0o700 });
  await copyFile(program, join(bin, 'tamsell'));
  await copyFile(helper, join(bin, 'tamsell-audio-loopback'));

  const bus = await startBus(dir);
  const baseEnv = {
    PATH: process.env.PATH,
    DISPLAY: process.env.DISPLAY,
    XAUTHORITY: process.env.XAUTHORITY ?? '',
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: join(home, 'runtime'),
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    ...marker,
  };
  let tray = await startTrayHost(baseEnv);

  const port = await freePort();
  const output = [];
  const spawnedAt = Date.now();
  const app = spawn(join(bin, 'tamsell'), [], {
    env: {
      ...baseEnv,
      QTWEBENGINE_DISABLE_SANDBOX: '1', // root in CI; ordinary users keep the sandbox
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream',
      ...env,
    },
    detached: true, // own process group: teardown ends Chromium's helpers with it
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  remember(app, true);
  app.stdout.on('data', (d) => output.push(d));
  app.stderr.on('data', (d) => output.push(d));
  const exited = new Promise((r) => app.on('exit', (code, signal) => r({ code, signal })));
  let ended = null;
  exited.then((e) => {
    ended = e;
  });

  const shell = {
    dir,
    bin,
    home,
    app,
    exited,
    tray,
    port,
    spawnedAt,
    output: () => Buffer.concat(output).toString(),
    running: () => ended === null,
    // The panel ends and a new one takes the watcher's name on the same bus, as when a
    // desktop's panel crashes and comes back.
    async restartTray() {
      tray.process.kill('SIGKILL');
      await once(tray.process, 'exit');
      tray = await startTrayHost(baseEnv);
      shell.tray = tray;
      return tray;
    },
    async close() {
      try {
        await shell.browser?.disconnect();
      } catch {
        /* already gone */
      }
      for (const child of [app]) {
        try {
          process.kill(-child.pid, 'SIGKILL');
        } catch {
          /* already ended */
        }
      }
      tray.process.kill('SIGKILL');
      bus.process.kill('SIGKILL');
      await rm(dir, { recursive: true, force: true });
    },
  };
  if (!connect) return shell;
  try {
    await waitFor(
      async () => {
        if (ended) throw new Error(`tamsell ended at start (${JSON.stringify(ended)}):\n${shell.output()}`);
        try {
          return (await fetch(`http://127.0.0.1:${port}/json/version`)).ok;
        } catch {
          return false;
        }
      },
      { timeout: 20000, what: 'the DevTools port' },
    );
    shell.browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
    shell.page = await waitFor(
      async () => (await shell.browser.pages()).find((p) => p.url().startsWith('tamsell://app/')),
      { what: 'the app page' },
    );
    // The application view has drawn a screen: loading, then sign-in (or the shell).
    await shell.page.waitForFunction(() => document.querySelector('#root')?.childElementCount > 0, { timeout: 10000 });
    await tray.item();
  } catch (error) {
    await shell.close();
    throw error;
  }
  return shell;
}

// The helper's log (TAMSELL_TEST_LOOPBACK_LOG) as lines.
export async function helperLog(file) {
  try {
    return (await readFile(file, 'utf8')).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Runs `fn` in the page and answers {ok, value} or {ok: false, error} for a rejection, so
// the bare failure text can be checked as it arrives.
export async function invoke(page, name, args) {
  return call(page, 'invoke', name, args);
}

// The same for an update operation (window.tamsellHost.update).
export async function update(page, name, args) {
  return call(page, 'update', name, args);
}

async function call(page, method, name, args) {
  return page.evaluate(
    async (m, n, a) => {
      try {
        return { ok: true, value: await window.tamsellHost[m](n, a) };
      } catch (error) {
        return { ok: false, error, type: typeof error };
      }
    },
    method,
    name,
    args,
  );
}
