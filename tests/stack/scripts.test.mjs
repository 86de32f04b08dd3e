// The stack script's own handling of what it is given: values written into the parts'
// configurations arrive unchanged, and a namespace name never turns into a path elsewhere.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const work = mkdtempSync(join(tmpdir(), 'tamsell-stack-scripts-'));
after(() => rmSync(work, { recursive: true, force: true }));

test('render writes values with "&", "\\" and "@" into a template unchanged', () => {
  const template = join(work, 'part.conf.in');
  const out = join(work, 'part.conf');
  writeFileSync(template, 'secret=@probe_value@\npath=@probe_value@/x\n');
  const value = 'a&b\\&c@d&&';
  execFileSync(
    'bash',
    ['-c', `source "${repo}/scripts/stack.d/common.sh"; render "$1" "$2"`, 'render', template, out],
    {
      env: { ...process.env, probe_value: value },
    },
  );
  // The variable is not exported by the script itself: bash sees it through the environment.
  assert.equal(readFileSync(out, 'utf8'), `secret=${value}\npath=${value}/x\n`);
});

test('a namespace name that is a path is refused before anything is removed', () => {
  // `down` removes /etc/netns/<name>: a name climbing out of /etc/netns must not reach this
  // folder (or any other).
  const probe = join(work, 'must-survive');
  mkdirSync(probe);
  const state = join(work, 'state');
  // Names whose removal without the check would at worst be refused by rm or miss; the
  // first one would take the probe folder.
  for (const name of [`../..${probe}`, '..', 'a/b', '.hidden']) {
    const r = spawnSync(join(repo, 'scripts/stack'), ['down'], {
      env: { ...process.env, TAMSELL_NETNS: name, TAMSELL_STACK_DIR: state },
      encoding: 'utf8',
    });
    assert.notEqual(r.status, 0, `down with TAMSELL_NETNS=${name} should fail`);
    assert.match(r.stderr, /TAMSELL_NETNS/);
    assert.ok(existsSync(probe), `TAMSELL_NETNS=${name} removed ${probe}`);
  }
});
