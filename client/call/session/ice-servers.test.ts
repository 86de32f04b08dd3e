import { describe, expect, it } from 'vitest';
import { callPeerConfiguration, replaceTurnServers } from './ice-servers';

const HOST = 'turn.tamsell.test';

describe('replaceTurnServers', () => {
  const stun = { urls: 'stun:galene.tamsell.test:1194' };
  const oldTurnList = { urls: ['stun:x.example:3478', `turn:${HOST}:3478`], username: 'u1', credential: 'c1' };
  const oldTurnText = { urls: `turns:${HOST}:5349`, username: 'u1', credential: 'c1' };
  const fresh = [{ urls: [`turn:${HOST}:3478`], username: 'u2', credential: 'c2' }];

  it.each([
    { name: 'drops entries naming the host in a url list', current: [oldTurnList, stun], expected: [stun, ...fresh] },
    { name: 'drops entries naming the host in a single url', current: [stun, oldTurnText], expected: [stun, ...fresh] },
    { name: 'starts from nothing', current: undefined, expected: fresh },
  ])('$name and appends the fresh ones', ({ current, expected }) => {
    expect(replaceTurnServers(current, fresh, HOST)).toEqual(expected);
  });

  it('recognises nothing with an empty host name rather than everything', () => {
    expect(replaceTurnServers([stun], fresh, '')).toEqual([stun, ...fresh]);
  });
});

describe('callPeerConfiguration', () => {
  it('keeps the server configuration, puts its ICE servers first and allows every transport', () => {
    const server: RTCConfiguration = {
      iceServers: [{ urls: 'stun:s' }],
      iceTransportPolicy: 'relay',
      bundlePolicy: 'max-bundle',
    };
    expect(callPeerConfiguration(server, [{ urls: 'turn:t' }])).toEqual({
      iceServers: [{ urls: 'stun:s' }, { urls: 'turn:t' }],
      iceTransportPolicy: 'all',
      bundlePolicy: 'max-bundle',
    });
    expect(callPeerConfiguration(null, undefined)).toEqual({ iceServers: [], iceTransportPolicy: 'all' });
  });
});
