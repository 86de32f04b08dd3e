// coturn: relays reach the conference server's media address and nothing else on the host
// or its networks; credentials are the service's; no TCP relay.
import { contains, overlaps, parseCoturn, parseRange } from './parse.mjs';

// Ranges a relay must never reach: this host, private and carrier-grade NAT networks, link
// local (cloud metadata at 169.254.169.254), and the IPv6 counterparts.
export const requiredDenied = [
  '0.0.0.0/8',
  '10.0.0.0/8',
  '100.64.0.0/10',
  '127.0.0.0/8',
  '169.254.0.0/16',
  '172.16.0.0/12',
  '192.168.0.0/16',
  '::1/128',
  'fe80::/10',
  'fc00::/7',
];

export function portRange(text) {
  const m = /^(\d+)(?:-(\d+))?$/.exec(String(text).trim());
  if (!m) return null;
  const lo = Number(m[1]);
  const hi = Number(m[2] ?? m[1]);
  return lo <= hi && hi <= 65535 ? { lo, hi } : null;
}

export function checkCoturn(text, { conferenceAddress, conferenceUdpRange, hostAddresses = [] }) {
  const problems = [];
  const conf = parseCoturn(text);
  const ranges = (key) =>
    (conf.get(key) ?? [])
      .map((t) => {
        const r = parseRange(t);
        if (!r) problems.push(`${key}=${t} is no address range`);
        return { text: t, range: r };
      })
      .filter((x) => x.range);
  const denied = ranges('denied-peer-ip');
  const allowed = ranges('allowed-peer-ip');
  const isDenied = (r) => denied.some((d) => contains(d.range, r));

  for (const need of requiredDenied) {
    if (!isDenied(parseRange(need))) problems.push(`relays may reach ${need}: add denied-peer-ip for it`);
  }
  for (const host of hostAddresses) {
    const r = parseRange(host);
    if (r && !isDenied(r) && host !== conferenceAddress) problems.push(`relays may reach the host's address ${host}`);
  }
  const conference = conferenceAddress ? parseRange(conferenceAddress) : null;
  // allowed-peer-ip wins over denied-peer-ip: an allowed range inside a denied one opens
  // exactly what it covers, which must be the conference server's media address alone.
  for (const a of allowed) {
    const opens =
      requiredDenied.map(parseRange).some((d) => overlaps(d, a.range)) ||
      hostAddresses.some((h) => {
        const r = parseRange(h);
        return r && overlaps(r, a.range) && h !== conferenceAddress;
      });
    const onlyConference = conference && a.range.lo === conference.lo && a.range.hi === conference.hi;
    if (opens && !onlyConference)
      problems.push(`allowed-peer-ip=${a.text} opens more than the conference server's media address`);
  }
  if (conference && isDenied(conference) && !allowed.some((a) => contains(a.range, conference))) {
    problems.push(
      `the conference server's media address ${conferenceAddress} is denied: add allowed-peer-ip=${conferenceAddress}`,
    );
  }
  if (!conf.has('no-tcp-relay')) problems.push('TCP relay allowed: add no-tcp-relay');
  if (!conf.has('no-multicast-peers')) problems.push('multicast peers allowed: add no-multicast-peers');
  if (!conf.has('use-auth-secret'))
    problems.push("no use-auth-secret: the service's time-limited credentials are refused");
  if (!conf.has('no-cli')) problems.push('the telnet CLI is on: add no-cli');
  const min = Number(conf.get('min-port')?.at(-1) ?? 49152);
  const max = Number(conf.get('max-port')?.at(-1) ?? 65535);
  const conferencePorts = conferenceUdpRange ? portRange(conferenceUdpRange) : null;
  if (conferencePorts && conferencePorts.lo <= max && min <= conferencePorts.hi) {
    problems.push(`relay ports ${min}-${max} overlap the conference server's UDP ports ${conferenceUdpRange}`);
  }
  return { problems, secret: conf.get('static-auth-secret')?.at(-1) };
}
