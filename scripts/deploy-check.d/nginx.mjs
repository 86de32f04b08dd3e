// nginx: the service's API, update downloads and apt folder rate-limited per client, a push
// channel only with a burst any reconnect fits in (a connection held open: a strict limit
// would refuse programs reconnecting after a drop); routes for the presence event stream (GET
// only, its connections limited per client), the conference WebSocket and the groups' status
// files, and no location the templates do not make (one slipped in through a setting could
// serve anything).
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { findBlocks, parseNginx } from './parse.mjs';

const templates = join(dirname(fileURLToPath(import.meta.url)), '../../stack');
const locationOf = (block) => block.args.join(' ');
// Every location the rendered files hold, as written in the templates.
const templateLocations = () =>
  new Set(
    ['nginx-locations.conf.in', 'deploy/nginx-site.conf.in'].flatMap((f) =>
      findBlocks(parseNginx(readFileSync(join(templates, f), 'utf8')), 'location').map(({ block }) =>
        locationOf(block),
      ),
    ),
  );

const has = (node, name) => node.directives.some(([d]) => d === name);
const value = (node, name) => node.directives.find(([d]) => d === name)?.[1];

// nginx's time values: 90, 90s, 5m, 1h, 1d (one unit is enough for the files we render).
const seconds = (text) => {
  const m = /^(\d+)(ms|s|m|h|d)?$/.exec(text ?? '');
  if (!m) return 0;
  return Number(m[1]) * { ms: 0.001, s: 1, m: 60, h: 3600, d: 86400 }[m[2] ?? 's'];
};
// A location that keeps its upstream connection open for minutes without a word is a push
// channel (the conference WebSocket, the service's event stream).
const PUSH_CHANNEL_READ_TIMEOUT_S = 300;
const isPushChannel = (block) =>
  seconds(value(block.body, 'proxy_read_timeout')) >= PUSH_CHANNEL_READ_TIMEOUT_S || block.args.at(-1) === '/ws';
// A rate limit a reconnect always gets through: answered at once (nodelay) with room for a
// burst of openings well above one program's.
const MIN_PUSH_CHANNEL_BURST = 5;
const letsReconnectsThrough = ([, ...args]) =>
  args.includes('nodelay') && args.some((a) => /^burst=(\d+)$/.test(a) && Number(a.slice(6)) >= MIN_PUSH_CHANNEL_BURST);
// The limit_req directives in force in a location: its own, or else those of the nearest
// block around it that sets any (nginx inherits them only into a block that sets none).
const rateLimits = (block, above) =>
  ([block, ...above.slice().reverse()].find((b) => has(b.body, 'limit_req'))?.body.directives ?? []).filter(
    ([d]) => d === 'limit_req',
  );
const connectionLimited = (block, above) => [block, ...above].some((b) => has(b.body, 'limit_conn'));

export function checkNginx(text, readInclude) {
  const problems = [];
  const root = parseNginx(text, readInclude);
  const locations = findBlocks(root, 'location');
  const path = (b) => b.args.at(-1);
  const prefixed = (b, p) => b.args.length === 1 && path(b).startsWith(p);
  if (
    !findBlocks(root, 'http').some(({ block }) => has(block.body, 'limit_req_zone')) &&
    !has(root, 'limit_req_zone')
  ) {
    problems.push('no limit_req_zone: nothing limits the request rate of one client');
  }
  // The apt folder is there only where scripts/release publishes Debian packages.
  for (const [want, required] of [
    ['/v1/', true],
    ['/updates/', true],
    ['/apt/', false],
  ]) {
    const routes = locations.filter(({ block }) => prefixed(block, want));
    if (!routes.length && required) problems.push(`no location for ${want}`);
    // A push channel under the API (an event stream) is held to the opposite rule below.
    for (const { block, above } of routes.filter(({ block }) => !isPushChannel(block))) {
      // limit_req set in the location or any block around it (a location that sets its own
      // limit_req drops the inherited ones, which still leaves one in force).
      if (![block, ...above].some((b) => has(b.body, 'limit_req'))) {
        problems.push(`location ${path(block)} has no rate limit (limit_req)`);
      }
    }
  }
  for (const { block, above } of locations.filter(({ block }) => isPushChannel(block))) {
    if (!rateLimits(block, above).every(letsReconnectsThrough)) {
      problems.push(
        `location ${path(block)} is a push channel and has a rate limit (limit_req) without nodelay and a burst of ${MIN_PUSH_CHANNEL_BURST}: programs reconnecting after a drop would be refused`,
      );
    }
  }
  const presence = locations.find(({ block }) => path(block) === '/v1/presence/stream');
  if (!presence) {
    problems.push('no location for /v1/presence/stream: the presence push channel would be rate-limited under /v1/');
  } else {
    if (!connectionLimited(presence.block, presence.above))
      problems.push(
        'location /v1/presence/stream has no connection limit (limit_conn): one client could hold every connection of the service',
      );
    if (!rateLimits(presence.block, presence.above).length)
      problems.push(
        'location /v1/presence/stream has no rate limit (limit_req): one client could open streams as fast as it likes',
      );
    const methods = presence.block.body.blocks.find((b) => b.name === 'limit_except');
    // OPTIONS: the program's page is of another origin and sends its token, so the browser
    // asks before every GET (without it, no program gets presence at all).
    const allowed = methods ? [...methods.args].sort().join(' ') : '';
    if (!methods || allowed !== 'GET OPTIONS' || !has(methods.body, 'deny'))
      problems.push(
        'location /v1/presence/stream does not take exactly GET and its preflight (limit_except GET OPTIONS { deny all; })',
      );
    if (value(presence.block.body, 'proxy_buffering') !== 'off')
      problems.push(
        'location /v1/presence/stream buffers (no proxy_buffering off): presence changes would arrive late',
      );
    if (!isPushChannel(presence.block))
      problems.push(
        `location /v1/presence/stream is not a push channel: proxy_read_timeout below ${PUSH_CHANNEL_READ_TIMEOUT_S} s cuts quiet streams`,
      );
  }
  const ws = locations.find(({ block }) => path(block) === '/ws');
  if (!ws) problems.push('no location for /ws: the conference WebSocket is not reachable');
  else if (!has(ws.block.body, 'proxy_pass')) problems.push('location /ws passes nothing to the conference server');
  if (!locations.some(({ block }) => block.args[0]?.startsWith('~') && /status/.test(path(block)))) {
    problems.push(
      "no location for the groups' status files (/group/<name>/.status): other clients of the protocol fail there",
    );
  }
  const known = templateLocations();
  for (const { block } of locations)
    if (!known.has(locationOf(block)))
      problems.push(`location ${locationOf(block)} is not one the templates make: remove it`);
  return problems;
}
