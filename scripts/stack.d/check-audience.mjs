// Start-up check of the stack (run by `scripts/stack up` and `scripts/stack check-audience`,
// inside the namespace): a token that the service's authorisation server signs for a room
// carries as audience exactly the group URL that the conference server computes for that
// room from its own configuration. A mismatch would refuse every join.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { authorise, callCredentials, ownerWithRoom, stack } from '../../tests/stack/lib/stack.mjs';

const creds = await callCredentials(await ownerWithRoom('Проверка'));
const auth = await authorise(creds);
if (auth.status !== 200) throw new Error(`the authorisation server answered ${auth.status}: ${auth.text}`);
const { aud } = JSON.parse(Buffer.from(auth.text.split('.')[1], 'base64url'));
const conference = join(stack.dir, 'conference');
const location = execFileSync(
  join(stack.dir, 'bin/tamsell-conference'),
  ['-data', join(conference, 'data'), '-groups', join(conference, 'groups'), 'location', creds.group],
  { encoding: 'utf8' },
).trim();
if (aud !== location || creds.groupLocation !== location) {
  console.error(
    `stack: audience mismatch for group ${creds.group}: the service signs ${JSON.stringify(aud)} ` +
      `(groupLocation ${JSON.stringify(creds.groupLocation)}), the conference server expects ${JSON.stringify(location)}`,
  );
  process.exit(1);
}
console.error(`stack: token audience matches the conference server's group URL (${location})`);
