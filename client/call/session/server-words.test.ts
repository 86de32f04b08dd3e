// What the conference server says to the call on its own (redirects, kicks, warnings) and
// what the call tells the others of this member (its user data).
import { afterEach, describe, expect, it, vi } from 'vitest';
import { asStream, FakeMediaStream, FakeTrack } from '../../testing/call/fake-media';
import { sessionFixture } from '../../testing/call/session-fixture';
import { RECONNECT_AFTER_CLOSE_MS } from './call-session';

afterEach(() => vi.useRealTimers());

describe('the server ends the call', () => {
  it.each([
    {
      name: 'a redirect, never followed',
      act: (conn: ReturnType<ReturnType<typeof sessionFixture>['current']>) => conn.redirect('wss://elsewhere.test/ws'),
      kind: 'redirected',
    },
    {
      name: 'a "kicked" message',
      act: (conn: ReturnType<ReturnType<typeof sessionFixture>['current']>) => conn.userMessage('kicked', 'хватит'),
      kind: 'kicked',
    },
  ])('$name ends it for good with its kind', async ({ act, kind }) => {
    const f = sessionFixture();
    const conn = await f.joined();
    act(conn);
    expect(f.statuses.at(-1)).toEqual(['ended', kind]);
    expect(conn.closed).toBe(true);
    expect(f.connections.map((c) => c.url)).toEqual(['wss://tamsell.test/ws']);
    conn.socketClosed();
    await vi.advanceTimersByTimeAsync(RECONNECT_AFTER_CLOSE_MS * 10);
    expect(f.connections).toHaveLength(1);
    expect(f.statuses.filter(([status]) => status === 'ended')).toHaveLength(1);
  });

  it('a redirect before the join ends the call too', async () => {
    const f = sessionFixture();
    await f.session.connect('room-1');
    f.current().handshake();
    f.current().redirect('wss://elsewhere.test/ws');
    expect(f.statuses).toEqual([['ended', 'redirected']]);
    expect(f.endings[0]?.detail).toContain('wss://elsewhere.test/ws');
  });
});

describe('who may end or trouble the call', () => {
  it.each([
    { from: { source: 'peer-1' }, ends: false },
    { from: { source: 'peer-1', privileged: false }, ends: false },
    { from: { source: 'op-1', privileged: true }, ends: true },
    { from: null, ends: true },
  ])('"kicked" and "warning" from $from: heeded $ends', async ({ from, ends }) => {
    const f = sessionFixture();
    const conn = await f.joined();
    conn.userMessage('warning', 'look out', from);
    conn.userMessage('kicked', 'out', from);
    expect(f.notices).toEqual(ends ? [{ kind: 'warning', detail: 'look out' }] : []);
    expect(f.statuses.at(-1)).toEqual(ends ? ['ended', 'kicked'] : ['connected', undefined]);
  });
});

describe('the server speaks during the call', () => {
  it.each([
    { kind: 'warning', value: 'bandwidth low', notices: [{ kind: 'warning', detail: 'bandwidth low' }] },
    {
      kind: 'error',
      value: 'not authorised to present',
      notices: [{ kind: 'error', detail: 'not authorised to present' }],
    },
    { kind: 'error', value: { odd: true }, notices: [{ kind: 'error', detail: '' }] },
    { kind: 'info', value: 'hello', notices: [] },
    { kind: 'chat-thing', value: 'x', notices: [] },
  ])('a "$kind" message gives notices $notices and the call goes on', async ({ kind, value, notices }) => {
    const f = sessionFixture();
    const conn = await f.joined();
    conn.userMessage(kind, value);
    expect(f.notices).toEqual(notices);
    expect(f.statuses.at(-1)).toEqual(['connected', undefined]);
  });
});

describe('the own user data', () => {
  const setdata = (conn: ReturnType<ReturnType<typeof sessionFixture>['current']>) =>
    conn.userActions.filter((action) => action.kind === 'setdata');

  it('is set after the join, on every change, and again after a reconnection', async () => {
    const f = sessionFixture();
    await f.session.connect('room-1');
    f.session.setOwnState({ camera: false, microphone: true });
    const first = f.current();
    first.handshake();
    // Held until admitted: a user action before the join would be refused.
    expect(setdata(first)).toEqual([]);
    first.admit();
    expect(setdata(first)).toEqual([{ kind: 'setdata', dest: first.id, value: { camera: false, microphone: true } }]);
    f.session.setOwnState({ camera: false, microphone: false });
    expect(setdata(first).at(-1)?.value).toEqual({ camera: false, microphone: false });
    first.socketClosed();
    await vi.advanceTimersByTimeAsync(RECONNECT_AFTER_CLOSE_MS);
    const second = f.current();
    second.handshake();
    second.admit();
    expect(setdata(second)).toEqual([
      { kind: 'setdata', dest: second.id, value: { camera: false, microphone: false } },
    ]);
  });

  it('a failing user action costs the call nothing', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    conn.userAction = () => {
      throw new Error('Connection is not open');
    };
    f.session.setOwnState({ camera: true, microphone: true });
    expect(f.log).toHaveBeenCalledWith('Unable to set the user data:', expect.any(Error));
    expect(f.statuses.at(-1)).toEqual(['connected', undefined]);
  });
});

describe('camera off and on', () => {
  it('empties the video sender (no frames), stops the camera, and takes a new camera back without a new offer', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    const mic = new FakeTrack('audio');
    const cam = new FakeTrack('video');
    await f.session.publish('camera', asStream(new FakeMediaStream([mic, cam])), 'camera');
    const pc = conn.up[0]?.fakePc;
    const offers = pc?.added.length;
    const without = await f.session.removeTrack('camera', 'video');
    expect(without.getTracks()).toEqual([mic]);
    expect(cam.stop).toHaveBeenCalled();
    expect(pc?.senders.map((sender) => sender.track)).toEqual([mic, null]);
    const again = new FakeTrack('video');
    await f.session.replaceTrack('camera', again as unknown as MediaStreamTrack);
    expect(pc?.senders.map((sender) => sender.track)).toEqual([mic, again]);
    expect(pc?.added.length).toBe(offers);
  });

  it('a call that started without a camera adds one with a new offer', async () => {
    const f = sessionFixture();
    const conn = await f.joined();
    const mic = new FakeTrack('audio');
    await f.session.publish('camera', asStream(new FakeMediaStream([mic])), 'camera');
    const pc = conn.up[0]?.fakePc;
    const cam = new FakeTrack('video');
    const media = await f.session.replaceTrack('camera', cam as unknown as MediaStreamTrack);
    expect(media.getTracks()).toEqual([mic, cam]);
    expect(pc?.addTransceiver).toHaveBeenLastCalledWith(cam, expect.objectContaining({ streams: [media] }));
  });
});
