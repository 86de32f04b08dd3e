// The watchers of the application view that tie the store to the service and the host,
// written as plain objects and functions; the view calls them from its Vue watchers.

import type { HostClient } from '../../host/host';
import type { ApiClient } from '../../service/apiClient';
import type { Room } from '../../service/types';
import { describeError } from '../texts';
import type { AppState } from './appState';
import type { LeaveCall } from './sessionFlows';

/**
 * Loads the room list whenever `session` changes. An answer that arrives after a newer run
 * began (or after dispose) is dropped, and the newer run owns `busy`.
 */
export class RoomsLoader {
  private generation = 0;
  private loading = false;

  constructor(
    private readonly state: AppState,
    private readonly api: ApiClient,
  ) {}

  async run(): Promise<void> {
    const generation = ++this.generation;
    const { state } = this;
    if (state.session === null) {
      state.roomList = [];
      state.selectedRoom = null;
      this.releaseDroppedBusy();
      return;
    }

    state.busy = true;
    this.loading = true;
    try {
      const answer = await this.api.rooms();
      if (generation !== this.generation) return;
      const rooms: Room[] = Array.isArray(answer.rooms) ? answer.rooms : [];
      const previousId = state.selectedRoom?.id;
      state.roomList = rooms;
      state.selectedRoom = rooms.find((room) => room.id === previousId) ?? rooms[0] ?? null;
    } catch (failure) {
      if (generation !== this.generation) return;
      state.errorText = describeError(failure);
    } finally {
      if (generation === this.generation) {
        state.busy = false;
        this.loading = false;
      }
    }
  }

  /** The view goes away: a pending answer is dropped. */
  dispose(): void {
    this.generation++;
    this.releaseDroppedBusy();
  }

  // A dropped load would otherwise leave `busy` set for good when no newer load takes it
  // over (sign-out while the list loads), and the sign-in button would never come back.
  private releaseDroppedBusy(): void {
    if (this.loading) {
      this.loading = false;
      this.state.busy = false;
    }
  }
}

/**
 * Tells the host whether a call runs, so it keeps the computer awake. Only while signed in;
 * the answer is not awaited and its failure does not matter.
 */
export function reportCallActivity(state: AppState, host: HostClient): void {
  if (state.session === null) return;
  host.setCallActive(state.callStatus !== 'ended').catch(() => undefined);
}

/**
 * The exit handshake: on "exit-requested" leave the call, then let the host finish. Resolves
 * with the function that drops the subscription.
 */
export function subscribeExitRequested(host: HostClient, leaveCall: LeaveCall): Promise<() => void> {
  return host.listen('exit-requested', () => {
    void (async () => {
      try {
        await leaveCall();
      } catch {
        // The program is quitting: a call that could not be left cleanly must not stop it.
      }
      await host.finishExit().catch(() => undefined);
    })();
  });
}
