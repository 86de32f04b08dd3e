// How much the database grows when one member refreshes back to back (the service's
// default limits answer 429 once spent). Sizes after the service has stopped (its
// write-ahead log folded in), straight from tamsell-server on loopback. What pruning keeps
// across many starts is shown by the store's unit test: starts a second apart cannot show it.
//
//   TAMSELL_SERVER_BIN=build/server/tamsell-server node bench/service-refresh-growth.mjs [refreshes]
import { statSync } from 'node:fs';
import { activate, call, cli, makeWorld, startService } from '../server/tests/http/service.mjs';

const [refreshes = 3000] = process.argv.slice(2).map(Number);
const refresh = (url, token) => call(url, 'POST', '/v1/session/refresh', { body: { refreshToken: token } });

async function measure(name, settings, run) {
  const world = makeWorld();
  const service = await startService(world, settings);
  const session = await activate(service.url, cli(world, 'invite-owner'), 'Мила');
  await service.stop();
  const before = statSync(world.database).size;
  const again = await startService(world, settings, 'again');
  const counts = await run(again.url, session);
  await again.stop();
  const after = statSync(world.database).size;
  console.log(
    `${name} ${Object.entries(counts)
      .map(([k, v]) => `${k}=${v}`)
      .join(' ')} db_growth_bytes=${after - before}`,
  );
  await world.cleanup();
}

await measure('back-to-back', {}, async (url, session) => {
  const statuses = {};
  let token = session.refreshToken;
  for (let i = 0; i < refreshes; i++) {
    const r = await refresh(url, token);
    statuses[`status_${r.status}`] = (statuses[`status_${r.status}`] ?? 0) + 1;
    if (r.status === 200) token = r.json.refreshToken;
  }
  return statuses;
});
