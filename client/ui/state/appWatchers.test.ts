// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { heldReply, jsonReply, textReply } from '../../testing/service/fakeFetch';
import { rooms, session, settle, uiRig } from '../../testing/ui/uiRig';
import { startAppWatchers } from './appWatchers';

describe('the application watchers', () => {
  it('tell the host about the call only while signed in: false at sign-in, true at a join, false at the end', async () => {
    const rig = uiRig();
    const stop = startAppWatchers(rig.context);
    await settle();
    rig.state.callStatus = 'reconnecting';
    await settle();
    // Only the start-up's own commands: the saved sign-in, and the kept shortcut keys.
    expect(rig.bridge.commandNames()).toEqual(['load_saved_session', 'set_shortcuts']);
    rig.state.callStatus = 'ended';
    rig.net.reply(jsonReply(200, { rooms: rooms(1) }));
    rig.state.session = session();
    await settle();
    rig.state.callStatus = 'reconnecting';
    await settle();
    rig.state.callStatus = 'connected';
    await settle();
    rig.state.callStatus = 'ended';
    await settle();
    const active = rig.bridge.calls
      .filter((call) => call.name === 'set_call_active')
      .map((call) => call.args['active']);
    expect(active).toEqual([false, true, true, false]);
    stop();
  });

  it('the exit request leaves the call, then lets the host finish; stopping drops the subscription', async () => {
    const rig = uiRig();
    const stop = startAppWatchers(rig.context);
    await settle();
    rig.state.callStatus = 'connected';
    rig.bridge.emit('exit-requested', null);
    await settle();
    expect(rig.state.callStatus).toBe('ended');
    expect(rig.bridge.commandNames().at(-1)).toBe('finish_exit');
    stop();
    expect(rig.bridge.listenerCount('exit-requested')).toBe(0);
  });

  it.each([
    {
      name: 'the exit request',
      end: (rig: ReturnType<typeof uiRig>) => rig.bridge.emit('exit-requested', null),
      after: [],
      lastCommand: 'finish_exit',
    },
    {
      name: 'the sign-out',
      end: (rig: ReturnType<typeof uiRig>) => void rig.context.actions.signOut(),
      after: ['POST /session/logout'],
      lastCommand: 'clear_saved_session',
    },
  ])(
    '$name ends the own presence in the call before the program or the sign-in goes',
    async ({ end, after, lastCommand }) => {
      const rig = uiRig();
      const stop = startAppWatchers(rig.context);
      await settle();
      rig.net.reply(jsonReply(200, { rooms: rooms(1) }));
      rig.context.api.setTokens(session());
      rig.state.session = session();
      await settle();
      rig.net.reply(jsonReply(200, { heartbeatSeconds: 15 }));
      rig.context.call.presence.enter('r0');
      rig.state.callStatus = 'connected';
      await settle();
      rig.net.reply(textReply(204, null), textReply(204, null));
      end(rig);
      await settle();
      const sent = rig.net.requests.map((r) => `${r.method} ${r.url.replace(/^.*\/v1/, '')}`);
      expect(sent.slice(1)).toEqual(['PUT /rooms/r0/presence', 'DELETE /rooms/r0/presence', ...after]);
      expect(rig.bridge.commandNames().at(-1)).toBe(lastCommand);
      stop();
    },
  );

  it('a rooms answer that arrives after sign-out is dropped and leaves busy clear', async () => {
    const rig = uiRig();
    const stop = startAppWatchers(rig.context);
    await settle();
    const held = heldReply();
    rig.net.reply(held.reply);
    rig.state.session = session();
    await settle();
    expect(rig.state.busy).toBe(true);
    rig.state.session = null;
    await settle();
    held.release(jsonReply(200, { rooms: rooms(3) }));
    await settle();
    expect(rig.state.roomList).toEqual([]);
    expect(rig.state.busy).toBe(false);
    stop();
  });
});
