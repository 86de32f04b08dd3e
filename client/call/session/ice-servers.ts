// Peer-connection configuration and TURN renewal arithmetic of a call.
import type { IceServerRecord } from '../../service/types';

/** Never renew sooner than this after the last renewal or attempt. */
export const MIN_TURN_REFRESH_MS = 60_000;

/**
 * Delay until the next TURN renewal: a third of the lifetime left, but at least a minute;
 * null when the credentials carry no expiry (0 or absent), so nothing is scheduled.
 */
export function turnRefreshDelay(turnExpiresAt: number | undefined, nowMs: number): number | null {
  const expiresAt = turnExpiresAt ?? 0;
  if (!expiresAt) return null;
  return Math.max(MIN_TURN_REFRESH_MS, (expiresAt * 1000 - nowMs) / 3);
}

/** The configuration of every peer connection of the call: the server's own plus ours. */
export function callPeerConfiguration(
  fromServer: RTCConfiguration | null | undefined,
  credentialsIceServers: readonly IceServerRecord[] | undefined,
): RTCConfiguration {
  return {
    ...(fromServer ?? {}),
    iceServers: [...(fromServer?.iceServers ?? []), ...((credentialsIceServers ?? []) as RTCIceServer[])],
    iceTransportPolicy: 'all',
  };
}

function mentionsHost(server: RTCIceServer, turnHost: string): boolean {
  // An empty host name would match every entry and drop e.g. the server's STUN entries.
  if (!turnHost) return false;
  const urls = Array.isArray(server.urls) ? server.urls : [server.urls];
  return urls.some((url) => typeof url === 'string' && url.includes(turnHost));
}

/**
 * The ICE servers after a TURN renewal: every entry that does not name our TURN host (a
 * STUN server of the conference server, say) stays first, then the fresh entries.
 */
export function replaceTurnServers(
  current: readonly RTCIceServer[] | undefined,
  fresh: readonly IceServerRecord[] | undefined,
  turnHost: string,
): RTCIceServer[] {
  return [...(current ?? []).filter((server) => !mentionsHost(server, turnHost)), ...((fresh ?? []) as RTCIceServer[])];
}
