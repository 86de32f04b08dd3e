// deploy-check: reads a deployment's configuration files and names what is unsafe or
// inconsistent among them. Exit 0: nothing found; 1: problems (one line each); 2: usage.
//
//   scripts/deploy-check --service /etc/tamsell/service.conf --nginx /etc/nginx/sites-enabled/tamsell \
//     --coturn /etc/turnserver.conf --conference-config /var/lib/galene/data/config.json \
//     --group /var/lib/galene/groups/tamsell.json \
//     [--conference-address IP] [--conference-udp-range MIN-MAX] [--host-address IP]...
//
// Every file is optional; what is compared with a file not given is not checked.
import { parseArgs } from 'node:util';
import { checkDeployment } from './checks.mjs';

let args;
try {
  args = parseArgs({
    options: {
      service: { type: 'string' },
      nginx: { type: 'string' },
      coturn: { type: 'string' },
      'conference-config': { type: 'string' },
      group: { type: 'string' },
      'conference-address': { type: 'string' },
      'conference-udp-range': { type: 'string' },
      'host-address': { type: 'string', multiple: true },
    },
  }).values;
} catch (e) {
  console.error(`deploy-check: ${e.message}`);
  process.exit(2);
}
const files = {
  service: args.service,
  nginx: args.nginx,
  coturn: args.coturn,
  conferenceConfig: args['conference-config'],
  group: args.group,
};
const given = Object.values(files).filter(Boolean).length;
if (!given) {
  console.error('deploy-check: name at least one file (--service, --nginx, --coturn, --conference-config, --group)');
  process.exit(2);
}
let found;
try {
  found = checkDeployment(files, {
    conferenceAddress: args['conference-address'],
    conferenceUdpRange: args['conference-udp-range'],
    hostAddresses: args['host-address'] ?? [],
  });
} catch (e) {
  console.error(`deploy-check: ${e.message}`);
  process.exit(2);
}
for (const { file, message } of found) console.log(`${file}: ${message}`);
if (found.length) process.exit(1);
console.log(`deploy-check: nothing found in ${given} file(s)`);
