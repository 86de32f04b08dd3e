// Real programs (build/host/tamsell) on the local stack, each on an X display of its own (so a
// close request or a screenshot reaches the right window) with its own home, data and config
// folders, session bus, tray host and DevTools port — started by the shell tests' fixture.
// Run inside the stack's namespace (`scripts/stack exec`), which names the stack's CA home.
import { execFileSync, spawn } from 'node:child_process';
import { cp, mkdtemp, readdir, readFile } from 'node:fs/promises';
import { createInterface } from 'node:readline';
import { once } from 'node:events';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildDir, launch, remember, sleep, waitFor, x11 } from '../../shell/fixture.mjs';
import { setting } from '../harness/browser.mjs';

export { sleep, waitFor };

/** A fresh single-use owner invitation from the stack's service. */
export function ownerCode() {
  return execFileSync(
    setting('TAMSELL_STACK_SERVER_BIN'),
    ['invite-owner', '--config', setting('TAMSELL_STACK_SERVICE_CONFIG')],
    { encoding: 'utf8' },
  ).trim();
}

/** An Xvfb server of its own; answers {display, stop}. */
export async function startDisplay() {
  const server = remember(
    spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    }),
  );
  const [line] = await Promise.race([
    once(createInterface({ input: server.stdout }), 'line'),
    once(server, 'exit').then(() => {
      throw new Error('Xvfb ended at start');
    }),
  ]);
  return {
    display: `:${line.trim()}`,
    stop: () => server.kill('SIGKILL'),
  };
}

/** A home folder whose NSS database trusts the stack's CA, as a person's browser would. */
export async function makeHome(label) {
  const home = await mkdtemp(join(tmpdir(), `tamsell-program-${label}-`));
  await cp(join(setting('TAMSELL_STACK_BROWSER_HOME'), '.pki'), join(home, '.pki'), { recursive: true });
  return home;
}

/** Where the program keeps the saved session under `home` (XDG_DATA_HOME is home/data). */
export const sessionFile = (home) => join(home, 'data', 'ru.hollowbright.tamsell', 'session.dpapi');

/** The real Linux system-sound helper (the fixture's default is a test stand-in). */
export const SOUND_HELPER = join(buildDir, 'host', 'tamsell-audio-loopback');

/**
 * Starts the program on `display` with `home` (and `helper` as its system-sound helper);
 * answers the fixture's shell plus `closeWindow()` (the window manager's close request),
 * `windowInfo()` and `group()`.
 */
export async function startProgram({ display, home, env = {}, helper }) {
  const shell = await launch({ home, helper, env: { DISPLAY: display, ...env } });
  shell.closeWindow = () => x11('close', { display });
  shell.windowInfo = () => x11('info', { display });
  shell.group = () => processGroup(shell.app.pid);
  return shell;
}

/** Pids of the live processes in process group `pgid` (the program and Chromium's helpers). */
export async function processGroup(pgid) {
  const members = [];
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = await readFile(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // fields[0] is the state, fields[2] the process group.
      if (Number(fields[2]) === pgid && fields[0] !== 'Z') members.push(Number(name));
    } catch {
      /* ended meanwhile */
    }
  }
  return members;
}

/** Whether a process of the program's group runs the executable named `name`. */
export async function runsInGroup(shell, name) {
  for (const pid of await shell.group()) {
    const comm = await readFile(`/proc/${pid}/comm`, 'utf8').catch(() => '');
    // The kernel keeps the first 15 characters of the name.
    if (comm.trim() === name.slice(0, 15)) return true;
  }
  return false;
}

/** Waits for the program's exit: {code, signal}, or {code: 'still running'} after `ms`. */
export function exitOf(shell, ms = 20000) {
  return Promise.race([shell.exited, sleep(ms).then(() => ({ code: 'still running', signal: null }))]);
}
