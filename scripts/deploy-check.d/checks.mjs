// What deploy-check finds in a deployment's files. Each check returns problems as
// { file, message }; a file not given is not checked, nor anything compared with it.
import { readFileSync, statSync } from 'node:fs';
import { dirname, basename, resolve, relative, isAbsolute } from 'node:path';
import { checkCoturn, portRange } from './coturn.mjs';
import { checkNginx } from './nginx.mjs';
import { parseKeyValues } from './parse.mjs';

const inside = (dir, path) => {
  const r = relative(resolve(dir), resolve(path));
  return r === '' || (!r.startsWith('..') && !isAbsolute(r));
};

function secretFile(path, what) {
  let st;
  try {
    st = statSync(path);
  } catch {
    return [`${what} ${path} does not exist`];
  }
  return st.mode & 0o007
    ? [`${what} ${path} is open to every local user (mode ${(st.mode & 0o777).toString(8)}): make it 0600 or 0640`]
    : [];
}

function checkService(path, text) {
  const c = parseKeyValues(text);
  const problems = [];
  if (!c.get('origin')) problems.push('no origin');
  for (const key of ['jwt_key_file', 'turn_secret_file']) {
    if (c.get(key)) problems.push(...secretFile(c.get(key), key));
  }
  const db = c.get('database');
  const releases = c.get('releases_dir');
  if (db && releases && inside(dirname(db), releases)) {
    problems.push(
      `releases_dir ${releases} is inside the service's writable folder ${dirname(db)}: the service could rewrite the manifest`,
    );
  }
  return { problems, config: c };
}

function readJSON(path, problems) {
  try {
    return JSON.parse(readFileSync(path, 'utf8'));
  } catch (e) {
    problems.push(`not readable JSON: ${e.message}`);
    return null;
  }
}

const trimSlash = (s) => String(s ?? '').replace(/\/+$/, '');

/** files: { service, nginx, coturn, conferenceConfig, group }; options for coturn's checks. */
export function checkDeployment(files, options = {}) {
  const found = [];
  const add = (file, list) => list.forEach((message) => found.push({ file, message }));
  let service = null;
  if (files.service) {
    const r = checkService(files.service, readFileSync(files.service, 'utf8'));
    add(files.service, r.problems);
    service = r.config;
  }
  const origin = trimSlash(service?.get('origin'));
  if (files.coturn) {
    const text = readFileSync(files.coturn, 'utf8');
    const r = checkCoturn(text, options);
    add(files.coturn, r.problems);
    if (r.secret) {
      add(files.coturn, secretFile(files.coturn, 'the file holding static-auth-secret'));
      const turnSecretFile = service?.get('turn_secret_file');
      let serviceSecret = null;
      try {
        serviceSecret = turnSecretFile ? readFileSync(turnSecretFile, 'utf8').trim() : null;
      } catch {
        // Named missing by the service's checks.
      }
      if (serviceSecret !== null && serviceSecret !== r.secret) {
        add(files.coturn, [
          `static-auth-secret is not the service's turn_secret_file: every TURN credential is refused`,
        ]);
      }
    }
  }
  if (files.nginx) {
    const readInclude = (p) => {
      if (p.includes('*')) return null;
      try {
        return readFileSync(isAbsolute(p) ? p : resolve(dirname(files.nginx), p), 'utf8');
      } catch {
        return null;
      }
    };
    add(files.nginx, checkNginx(readFileSync(files.nginx, 'utf8'), readInclude));
  }
  if (files.conferenceConfig) {
    const problems = [];
    const c = readJSON(files.conferenceConfig, problems);
    if (c && !c.proxyURL)
      problems.push("no proxyURL: group URLs (the tokens' audience) would name the server's own address");
    if (c?.proxyURL && origin && trimSlash(c.proxyURL) !== origin) {
      problems.push(
        `proxyURL ${c.proxyURL} does not match the tokens' audience, made from the service's origin ${origin}`,
      );
    }
    add(files.conferenceConfig, problems);
  }
  if (files.group) {
    const problems = [];
    const g = readJSON(files.group, problems);
    if (g) {
      const keys = g.authKeys ?? [];
      if (!keys.length) problems.push('no authKeys: no token is accepted');
      if (keys.some((k) => !k.alg)) problems.push('a key in authKeys has no alg');
      if (keys.some((k) => k.kty === 'oct'))
        add(files.group, secretFile(files.group, 'a group file with a shared (oct) key'));
      if (origin && g.authServer && !String(g.authServer).startsWith(origin + '/')) {
        problems.push(`authServer ${g.authServer} is not on the service's origin ${origin}`);
      }
      const prefix = service?.get('galene_group_prefix');
      if (prefix?.endsWith('/')) {
        if (basename(files.group, '.json') !== prefix.slice(0, -1)) {
          problems.push(`the service makes groups ${prefix}<room>: their parent's file is ${prefix.slice(0, -1)}.json`);
        }
        if (g['auto-subgroups'] !== true)
          problems.push(`no "auto-subgroups": true, so the rooms' groups ${prefix}<room> do not exist`);
      }
    }
    add(files.group, problems);
  }
  if (options.conferenceUdpRange && !portRange(options.conferenceUdpRange)) {
    found.push({ file: '--conference-udp-range', message: `${options.conferenceUdpRange} is no port range` });
  }
  return found;
}
