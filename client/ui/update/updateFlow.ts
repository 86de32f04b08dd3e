// The update flow: once per run, when the start-up restore is over, ask the host whether a
// newer version exists and have it downloaded; install it at the first moment no call is up.
// The user sees nothing of it; failures go to the console only, and nothing is retried. A
// program installed from a distribution package is updated by the package manager: its check
// says so, and the flow stops there.

import { watch, type WatchStopHandle } from 'vue';
import { isUpdatesFromPackageManager, type HostClient, type UpdateHandle } from '../../host/host';

/** The update check gives up after this long. */
export const UPDATE_CHECK_TIMEOUT_MS = 8000;

/** The console line of a program that the package manager updates (not a failure). */
export const PACKAGE_MANAGER_LOG = 'Tamsell updates come from the package manager:';

/** The members of the application view's state that the flow reads and writes. */
export interface UpdateFlowState {
  restoring: boolean;
  callSession: object | null;
  callStatus: string;
  updateReady: boolean;
}

/** Where the two log lines go: the window's developer console. */
export interface UpdateLog {
  info(message: string, failure: unknown): void;
  warn(message: string, failure: unknown): void;
}

export interface UpdateFlowDeps {
  state: UpdateFlowState;
  host: HostClient;
  log?: UpdateLog;
}

export class UpdateFlow {
  /** Set once the check has begun; never cleared in this run. */
  private updateCheckStarted = false;
  /** The handle of a downloaded update, until it is installed. */
  private pendingUpdate: UpdateHandle | null = null;
  private readonly log: UpdateLog;

  constructor(
    private readonly state: UpdateFlowState,
    private readonly host: HostClient,
    log?: UpdateLog,
  ) {
    this.log = log ?? console;
  }

  /** Watcher of `restoring`: check and download, once per run, only inside the host. */
  async checkAndDownload(): Promise<void> {
    if (this.state.restoring || !this.host.available || this.updateCheckStarted) return;
    this.updateCheckStarted = true;
    let update: UpdateHandle | null = null;
    try {
      const checked = await this.host.checkUpdate(UPDATE_CHECK_TIMEOUT_MS);
      if (checked === null) return;
      if (isUpdatesFromPackageManager(checked)) {
        this.log.info(PACKAGE_MANAGER_LOG, 'installed from a distribution package');
        return;
      }
      update = checked;
      await this.host.downloadUpdate(update);
    } catch (failure) {
      if (update !== null) await this.release(update);
      this.log.info('Tamsell update check skipped:', failure);
      return;
    }
    this.pendingUpdate = update;
    this.state.updateReady = true;
  }

  /** Watcher of `updateReady`, `callSession` and `callStatus`: install once no call is up. */
  async installWhenIdle(): Promise<void> {
    const { state } = this;
    if (!state.updateReady || state.callSession !== null || state.callStatus !== 'ended') return;
    const update = this.pendingUpdate;
    if (update === null) return;
    this.pendingUpdate = null;
    state.updateReady = false;
    try {
      // On success the host ends the program; nothing waits for anything after this.
      await this.host.installUpdate(update);
    } catch (failure) {
      await this.release(update);
      this.log.warn('Tamsell update could not be installed:', failure);
    }
  }

  private async release(update: UpdateHandle): Promise<void> {
    await this.host.releaseUpdate(update).catch(() => undefined);
  }
}

/**
 * Wires the flow to the reactive state: the check starts as soon as `restoring` is false
 * (at once if it already is), the installation whenever the call state allows it. Returns
 * the function that stops both watchers.
 */
export function startUpdateFlow({ state, host, log }: UpdateFlowDeps): WatchStopHandle {
  const flow = new UpdateFlow(state, host, log);
  const stopCheck = watch(
    () => state.restoring,
    () => void flow.checkAndDownload(),
    { immediate: true },
  );
  const stopInstall = watch(
    () => [state.updateReady, state.callSession, state.callStatus] as const,
    () => void flow.installWhenIdle(),
    { immediate: true },
  );
  return () => {
    stopCheck();
    stopInstall();
  };
}
