// Start-up check of the stack (run by `scripts/stack up` and `scripts/stack check-audience`,
// inside the namespace): a token that the service's authorisation server signs for a room
// carries as audience exactly the group URL that the conference server computes for that
// room from its own configuration, as its status file reports it. A mismatch would refuse
// every join.
import { authorise, callCredentials, ownerWithRoom, stack } from '../../tests/stack/lib/stack.mjs';

const creds = await callCredentials(await ownerWithRoom('Проверка'));
const auth = await authorise(creds);
if (auth.status !== 200) throw new Error(`the authorisation server answered ${auth.status}: ${auth.text}`);
const { aud } = JSON.parse(Buffer.from(auth.text.split('.')[1], 'base64url'));
const res = await fetch(`${stack.origin}/group/${creds.group}/.status`, { signal: AbortSignal.timeout(10_000) });
if (!res.ok) throw new Error(`the conference server's status of ${creds.group} answered ${res.status}`);
const { location } = await res.json();
if (aud !== location || creds.groupLocation !== location) {
  console.error(
    `stack: audience mismatch for group ${creds.group}: the service signs ${JSON.stringify(aud)} ` +
      `(groupLocation ${JSON.stringify(creds.groupLocation)}), the conference server expects ${JSON.stringify(location)}`,
  );
  process.exit(1);
}
console.error(`stack: token audience matches the conference server's group URL (${location})`);
