// `scripts/stack restart` checks the configuration a part would start from before it stops the
// running part: a refused setting leaves the part up and its live configuration untouched.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { api, stack } from './lib/stack.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const pidOf = (part) => readFileSync(join(stack.dir, 'run', `${part}.pid`), 'utf8').trim();
const alive = (pid) => {
  try {
    process.kill(Number(pid), 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
};

test('a TURN lifetime the service refuses leaves the running service up', async () => {
  const cases = [
    // Under the service's minimum of 60 s, but a number the stack script itself accepts.
    { ttl: '30', stderr: /turn_ttl|at least 60/ },
    { ttl: '59', stderr: /turn_ttl|at least 60/ },
  ];
  const liveConfig = readFileSync(stack.serviceConfig, 'utf8');
  const pid = pidOf('service');
  for (const { ttl, stderr } of cases) {
    const r = spawnSync(join(repo, 'scripts/stack'), ['restart', 'service'], {
      env: { ...process.env, TAMSELL_STACK_TURN_TTL: ttl },
      encoding: 'utf8',
    });
    assert.notEqual(r.status, 0, `TTL ${ttl}: the restart succeeded`);
    assert.match(r.stderr, stderr, `TTL ${ttl}`);
    assert.match(r.stderr, /left as it was/, `TTL ${ttl}`);
    assert.equal(pidOf('service'), pid, `TTL ${ttl}: the service was restarted`);
    assert.ok(alive(pid), `TTL ${ttl}: the service is gone`);
    assert.equal(readFileSync(stack.serviceConfig, 'utf8'), liveConfig, `TTL ${ttl}: live configuration changed`);
    const health = await api('GET', '/healthz');
    assert.equal(health.status, 200, `TTL ${ttl}: nginx answers ${health.status}`);
  }
});
