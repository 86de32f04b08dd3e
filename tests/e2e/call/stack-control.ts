// Faults for the call tests, made on the local stack from inside its namespace: stopping,
// starting or restarting one part (the conference server also as relay-only), taking the
// namespace's link down, letting media reach the conference server only through coturn, and
// owner invitations.
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { setting } from '../harness/browser.mjs';

const stackScript = fileURLToPath(new URL('../../../scripts/stack', import.meta.url));

/**
 * Runs `scripts/stack ARGS` for this test's stack: `scripts/stack exec` left its
 * TAMSELL_STACK_DIR, TAMSELL_NETNS and TAMSELL_BUILD in the environment.
 */
function stack(args: string[], env: Record<string, string> = {}): void {
  execFileSync(stackScript, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
}

type Part = 'conference' | 'service' | 'coturn';

export const stopPart = (part: Part) => stack(['stop', part]);
export const startPart = (part: Part) => stack(['start', part]);
export const restartConference = () => stack(['restart', 'conference']);
/**
 * Restarts the conference server with -relay-only: it asks every client for relayed media
 * only (iceTransportPolicy "relay"). restartConference() undoes it.
 */
export const restartConferenceRelayOnly = () =>
  stack(['restart', 'conference'], { TAMSELL_STACK_CONFERENCE_RELAY_ONLY: '1' });
/** A paused part keeps its sockets open and answers nothing, like a hung server. */
export const pausePart = (part: Part) => stack(['pause', part]);
export const resumePart = (part: Part) => stack(['resume', part]);
/** Restarts the service from the stack's own configuration (undoing a changed TTL). */
export const restartService = () => stack(['restart', 'service']);

/** Restarts the service with a different TURN credential lifetime (seconds). */
export const restartServiceWithTurnTtl = (seconds: number) =>
  stack(['restart', 'service'], { TAMSELL_STACK_TURN_TTL: String(seconds) });

export function setLink(up: boolean): void {
  execFileSync('ip', ['link', 'set', 'tsl0', up ? 'up' : 'down']);
}

/** Only coturn's relays may reach the conference server's media ports: media goes through TURN. */
export const blockDirectUdp = () => stack(['block-direct-media']);
export const unblockDirectUdp = () => stack(['allow-direct-media']);

/** A fresh single-use owner invitation from the stack's service. */
export function ownerCode(): string {
  return execFileSync(
    setting('TAMSELL_STACK_SERVER_BIN'),
    ['invite-owner', '--config', setting('TAMSELL_STACK_SERVICE_CONFIG')],
    {
      encoding: 'utf8',
    },
  ).trim();
}
