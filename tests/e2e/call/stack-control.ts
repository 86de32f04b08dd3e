// Faults for the call tests, made on the local stack from inside its namespace: restarting
// or stopping one part (through the stack's own part scripts), taking the namespace's link
// down, blocking direct UDP to the conference server, and owner invitations.
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { setting } from '../conference/service';

const repo = join(dirname(new URL(import.meta.url).pathname), '../../..');

/** Runs bash with the stack's helper functions loaded, for this test's stack. */
function stackShell(script: string): string {
  const helpers = ['common', 'pki', 'netns', 'parts'].map((n) => `source "${repo}/scripts/stack.d/${n}.sh"`).join('\n');
  return execFileSync('bash', ['-euo', 'pipefail', '-c', `${helpers}\n${script}`], {
    encoding: 'utf8',
    env: {
      ...process.env,
      TAMSELL_STACK_DIR: setting('TAMSELL_STACK_DIR'),
      TAMSELL_NETNS: setting('TAMSELL_STACK_NETNS'),
      TAMSELL_BUILD: dirname(dirname(setting('TAMSELL_STACK_SERVER_BIN'))),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
}

/** Starts every part that is not running (the others are left alone). */
export const startMissingParts = () => void stackShell('start_parts');
export const stopPart = (part: 'conference' | 'service') => void stackShell(`stop_proc ${part}`);
export const restartConference = () => void stackShell('stop_proc conference; start_parts');
/** Restarts the service from the stack's own configuration (undoing a changed TTL). */
export const restartService = () => void stackShell('stop_proc service; start_parts');

/** Restarts the service with a different TURN credential lifetime (seconds). */
export function restartServiceWithTurnTtl(seconds: number): void {
  stackShell(`stop_proc service
    sed -i 's/^turn_ttl = .*/turn_ttl = ${seconds}/' "$state/service.conf"
    start_proc service "$service_bin" serve --config "$state/service.conf"
    wait_until service 20 curl -fsS -o /dev/null --max-time 2 "http://127.0.0.1:$service_port/healthz"`);
}

export function setLink(up: boolean): void {
  execFileSync('ip', ['link', 'set', 'tsl0', up ? 'up' : 'down']);
}

const TABLE = 'tamsell_call_test';

/**
 * Drops UDP between the clients and the conference server's media ports, except what
 * coturn relays (from its relay ports), so media can only flow through the relay.
 */
export function blockDirectUdp(webAddr = '192.0.2.10', mediaPorts = '40000-40199', relayPorts = '49152-49407'): void {
  const rules = `
    table inet ${TABLE} {
      chain out {
        type filter hook output priority 0; policy accept;
        ip daddr ${webAddr} udp dport ${mediaPorts} udp sport != ${relayPorts} drop
        ip saddr ${webAddr} udp sport ${mediaPorts} udp dport != ${relayPorts} drop
      }
    }`;
  execFileSync('nft', ['-f', '-'], { input: rules });
}

export function unblockDirectUdp(): void {
  try {
    execFileSync('nft', ['delete', 'table', 'inet', TABLE], { stdio: 'ignore' });
  } catch {
    // Not blocked.
  }
}

/** A fresh single-use owner invitation from the stack's service. */
export function ownerCode(): string {
  return execFileSync(setting('TAMSELL_STACK_SERVER_BIN'), ['invite-owner', '--config', setting('TAMSELL_STACK_SERVICE_CONFIG')], {
    encoding: 'utf8',
  }).trim();
}
