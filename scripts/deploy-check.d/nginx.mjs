// nginx: the service's API and update downloads rate-limited per client; routes for the
// conference WebSocket and the groups' status files.
import { findBlocks, parseNginx } from './parse.mjs';

const has = (node, name) => node.directives.some(([d]) => d === name);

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
  for (const want of ['/v1/', '/updates/']) {
    const routes = locations.filter(({ block }) => prefixed(block, want));
    if (!routes.length) problems.push(`no location for ${want}`);
    for (const { block, above } of routes) {
      // limit_req set in the location or any block around it (a location that sets its own
      // limit_req drops the inherited ones, which still leaves one in force).
      if (![block, ...above].some((b) => has(b.body, 'limit_req'))) {
        problems.push(`location ${path(block)} has no rate limit (limit_req)`);
      }
    }
  }
  const ws = locations.find(({ block }) => path(block) === '/ws');
  if (!ws) problems.push('no location for /ws: the conference WebSocket is not reachable');
  else if (!has(ws.block.body, 'proxy_pass')) problems.push('location /ws passes nothing to the conference server');
  if (!locations.some(({ block }) => block.args[0]?.startsWith('~') && /status/.test(path(block)))) {
    problems.push(
      "no location for the groups' status files (/group/<name>/.status): other clients of the protocol fail there",
    );
  }
  return problems;
}
