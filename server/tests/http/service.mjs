// Starts tamsell-server on a free loopback port with a temporary configuration, key, TURN
// secret and database, and offers small request helpers. Every test file makes its own
// instances and stops them in `after`.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const binary = process.env.TAMSELL_SERVER_BIN;
if (!binary) throw new Error('TAMSELL_SERVER_BIN must name the tamsell-server binary');

export const origin = 'https://tamsell.test:8443';
export const pageOrigin = 'tamsell://app';
export const testOrigin = 'http://127.0.0.1:8780';
export const turnSecret = 'turn-secret-for-tests';

// A folder with a key, a TURN secret and a database path that several instances may share.
export function makeWorld() {
  const dir = mkdtempSync(join(tmpdir(), 'tamsell-service-'));
  execFileSync('openssl', ['ecparam', '-name', 'prime256v1', '-genkey', '-noout', '-out', join(dir, 'jwt.pem')]);
  writeFileSync(join(dir, 'turn.secret'), turnSecret + '\n');
  const world = { dir, database: join(dir, 'tamsell.db'), instances: [] };
  world.cleanup = async () => {
    for (const instance of world.instances) await instance.stop();
    rmSync(dir, { recursive: true, force: true });
  };
  return world;
}

function configText(world, settings) {
  const lines = {
    listen: '127.0.0.1:0',
    database: world.database,
    origin: origin + '/',
    cors_origins: `${pageOrigin} ${testOrigin}`,
    jwt_key_file: join(world.dir, 'jwt.pem'),
    turn_secret_file: join(world.dir, 'turn.secret'),
    turn_urls: 'stun:tamsell.test:3478, turn:tamsell.test:3478?transport=udp, turns:tamsell.test:5349',
    turn_ttl: '3600',
    releases_dir: join(world.dir, 'releases'),
    rate_limit_attempts: '1000',
    ...settings,
  };
  return (
    Object.entries(lines)
      .filter(([, v]) => v !== undefined) // a setting given as undefined is left to its default
      .map(([k, v]) => `${k} = ${v}`)
      .join('\n') + '\n'
  );
}

export function cli(world, command, settings = {}, args = []) {
  const file = join(world.dir, `cli-${command}.conf`);
  writeFileSync(file, configText(world, settings));
  return execFileSync(binary, [command, '--config', file, ...args], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
  }).trim();
}

// Starts one instance; resolves with { url, port, stop(signal), exited, stderr() }.
// `maxFiles` runs it with that many file descriptors at most (soft and hard limit).
export async function startService(world, settings = {}, name = 'main', { maxFiles } = {}) {
  const file = join(world.dir, `${name}.conf`);
  writeFileSync(file, configText(world, settings));
  const args = ['serve', '--config', file];
  const child = maxFiles
    ? spawn('prlimit', [`--nofile=${maxFiles}:${maxFiles}`, binary, ...args], { stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn(binary, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`service did not start: ${stderr}`)), 10000);
    createInterface({ input: child.stdout }).on('line', (line) => {
      const m = /listening on (?:unix:.*|[^:]+:(\d+))$/.exec(line);
      if (m) {
        clearTimeout(timer);
        resolve(m[1] === undefined ? null : Number(m[1])); // no port on a Unix socket
      }
    });
    child.on('exit', () => {
      clearTimeout(timer);
      reject(new Error(`service exited: ${stderr}`));
    });
  });
  const instance = {
    url: `http://127.0.0.1:${port}`,
    port,
    child,
    exited,
    stderr: () => stderr,
    async stop(signal = 'SIGTERM') {
      if (child.exitCode === null && child.signalCode === null) child.kill(signal);
      return exited;
    },
  };
  world.instances.push(instance);
  return instance;
}

// One request; the answer as { status, headers, text, json } (json undefined when not JSON).
export async function call(base, method, path, { token, body, headers = {}, raw } = {}) {
  const h = { ...headers };
  if (token) h.Authorization = `Bearer ${token}`;
  let payload = raw;
  if (body !== undefined) payload = JSON.stringify(body);
  // Bodies go out as JSON unless the caller names another type (or none, with null).
  const named = Object.keys(h).find((k) => k.toLowerCase() === 'content-type');
  if (payload !== undefined && named === undefined) h['Content-Type'] = 'application/json';
  if (named !== undefined && h[named] === null) delete h[named];
  const response = await fetch(base + path, { method, headers: h, body: payload });
  const text = await response.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: response.status, headers: response.headers, text, json };
}

export const enc = encodeURIComponent;
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Signs a new user in with `code`; resolves with the session answer.
export async function activate(base, code, name, headers = {}) {
  const r = await call(base, 'POST', '/v1/invitations/activate', { body: { code, name }, headers });
  if (r.status !== 200) throw new Error(`activation failed: ${r.status} ${r.text}`);
  return r.json;
}
