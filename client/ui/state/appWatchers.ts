// The watchers of the application view, in the order they run after a change: start-up
// (restore, exit handshake, notification clicks), the update check and its install, rooms with
// who is in their calls, invitation lists, call activity. The video views are the call view's own.

import { effectScope, watch } from 'vue';
import { registerShortcuts, ShortcutMute } from '../../call';
import { startUpdateFlow } from '../update';
import type { ClientContext } from './clientContext';
import { openNotifiedRoom, PresenceWatch } from './presenceFlows';
import { InvitationsLoader } from './roomFlows';
import { StartupRestore } from './sessionFlows';
import { RoomsLoader, reportCallActivity, subscribeExitRequested } from './shellWatchers';

/** Starts every watcher; the function returned stops them (the view goes away). */
export function startAppWatchers(context: ClientContext): () => void {
  const { state, api, host, actions } = context;
  const scope = effectScope();
  const rooms = new RoomsLoader(state, api);
  const invitations = new InvitationsLoader(state, api);
  const restore = new StartupRestore(state, api, (text) => context.notices.show(text));
  const presence = new PresenceWatch(state, api, host);
  let dropExitSubscription: (() => void) | null = null;
  let dropClickSubscription: (() => void) | null = null;
  let dropShortcutSubscription: (() => void) | null = null;
  // The global shortcuts work the mute button itself, so its look and what others hear agree.
  const shortcutMute = new ShortcutMute({
    inCall: () => state.callSession !== null,
    micEnabled: () => state.micEnabled,
    toggle: actions.toggleMicrophone,
  });
  let stopped = false;

  scope.run(() => {
    void restore.run();
    void subscribeExitRequested(host, actions.leave).then((drop) => {
      if (stopped) drop();
      else dropExitSubscription = drop;
    });
    void host
      .listen('notification-clicked', (event) => openNotifiedRoom(state, event.payload))
      .then((drop) => {
        if (stopped) drop();
        else dropClickSubscription = drop;
      });
    if (host.available) {
      void registerShortcuts(state, host, context.call.storage);
      void host
        .onShortcut((event) => void shortcutMute.handle(event))
        .then((drop) => {
          if (stopped) drop();
          else dropShortcutSubscription = drop;
        });
    }
    startUpdateFlow({ state, host });
    watch(
      () => state.session,
      (session) => {
        void rooms.run();
        presence.sessionChanged(session !== null);
      },
      { immediate: true },
    );
    watch(
      () => [state.inviteDialogOpen, state.selectedRoom?.id, state.session] as const,
      () => void invitations.run(),
      { immediate: true },
    );
    watch(
      () => [state.callStatus, state.session] as const,
      () => reportCallActivity(state, host),
      { immediate: true },
    );
  });

  return () => {
    stopped = true;
    scope.stop();
    rooms.dispose();
    invitations.dispose();
    restore.stop();
    context.notices.cancel();
    dropExitSubscription?.();
    dropClickSubscription?.();
    presence.dispose();
    dropShortcutSubscription?.();
  };
}
