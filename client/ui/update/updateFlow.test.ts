import { describe, expect, it, vi } from 'vitest';
import { nextTick, reactive } from 'vue';
import { FakeHostBridge } from '../../testing/host/fakeHostBridge';
import { HostClient, type UpdateHandle } from '../../host/host';
import { createAppState } from '../state/appState';
import { PACKAGE_MANAGER_LOG, startUpdateFlow, UPDATE_CHECK_TIMEOUT_MS, type UpdateFlowState } from './updateFlow';

const offered: UpdateHandle = {
  handle: 3,
  current_version: '0.1.0',
  version: '0.2.0',
  date: '2026-01-01T00:00:00Z',
  notes: 'n',
  raw_json: {},
};

// Lets every pending promise and watcher run.
async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) {
    await nextTick();
    await Promise.resolve();
  }
}

function rig(options: { restoring?: boolean; host?: boolean; offer?: unknown } = {}) {
  const bridge = new FakeHostBridge();
  bridge.updateAnswers.set('check', options.offer === undefined ? offered : options.offer);
  const state = reactive<UpdateFlowState>({
    restoring: options.restoring ?? true,
    callSession: null,
    callStatus: 'ended',
    updateReady: false,
  });
  const log = { info: vi.fn(), warn: vi.fn() };
  const host = new HostClient(options.host === false ? null : bridge);
  const stop = startUpdateFlow({ state, host, log });
  return { bridge, state, log, stop };
}

describe('update flow', () => {
  it('checks once when the restore is over, downloads, and installs at once outside a call', async () => {
    const { bridge, state, log } = rig();
    await settle();
    expect(bridge.updateNames()).toEqual([]);
    state.restoring = false;
    await settle();
    expect(bridge.updateCalls).toEqual([
      { name: 'check', args: { timeout_ms: UPDATE_CHECK_TIMEOUT_MS } },
      { name: 'download', args: { handle: 3 } },
      { name: 'install', args: { handle: 3 } },
    ]);
    expect(UPDATE_CHECK_TIMEOUT_MS).toBe(8000);
    expect(state.updateReady).toBe(false);
    expect(log.info).not.toHaveBeenCalled();
    expect(log.warn).not.toHaveBeenCalled();
  });

  it('a restore that is already over starts the check at once; signing out and in does not start another', async () => {
    const { bridge, state } = rig({ restoring: false, offer: null });
    await settle();
    state.restoring = true;
    await settle();
    state.restoring = false;
    await settle();
    expect(bridge.updateNames()).toEqual(['check']);
  });

  it('outside the desktop host nothing is checked and nothing is logged', async () => {
    const { bridge, state, log } = rig({ restoring: false, host: false });
    state.updateReady = true;
    await settle();
    expect(bridge.updateNames()).toEqual([]);
    expect(log.info).not.toHaveBeenCalled();
  });

  it('no update offered: no download, nothing logged', async () => {
    const { bridge, log } = rig({ restoring: false, offer: null });
    await settle();
    expect(bridge.updateNames()).toEqual(['check']);
    expect(log.info).not.toHaveBeenCalled();
  });

  it('a program from a distribution package: the package manager updates it; one information line, nothing else', async () => {
    const { bridge, state, log } = rig({ restoring: false, offer: { updates_from: 'package-manager' } });
    await settle();
    expect(bridge.updateNames()).toEqual(['check']);
    expect(state.updateReady).toBe(false);
    expect(log.info).toHaveBeenCalledTimes(1);
    expect(log.info).toHaveBeenCalledWith(PACKAGE_MANAGER_LOG, expect.any(String));
    expect(log.warn).not.toHaveBeenCalled();
    // Not even a stray flag or a left call installs anything, and no second check follows.
    state.updateReady = true;
    state.restoring = true;
    await settle();
    state.restoring = false;
    await settle();
    expect(bridge.updateNames()).toEqual(['check']);
  });

  it.each([
    ['the check fails', 'check', ['check']],
    ['the download fails', 'download', ['check', 'download', 'release']],
  ])('%s: one information line, the handle released, no retry in the run', async (_name, failing, calls) => {
    const bridge = new FakeHostBridge();
    bridge.updateAnswers.set('check', offered);
    bridge.updateAnswers.set(failing, () => Promise.reject('request failed: timed out'));
    // A failing release must not matter either.
    bridge.updateAnswers.set('release', () => Promise.reject('no update handle 3'));
    const state = reactive<UpdateFlowState>({
      restoring: false,
      callSession: null,
      callStatus: 'ended',
      updateReady: false,
    });
    const log = { info: vi.fn(), warn: vi.fn() };
    startUpdateFlow({ state, host: new HostClient(bridge), log });
    await settle();
    expect(bridge.updateNames()).toEqual(calls);
    expect(log.info).toHaveBeenCalledTimes(1);
    expect(log.info).toHaveBeenCalledWith('Tamsell update check skipped:', 'request failed: timed out');
    expect(state.updateReady).toBe(false);
    state.restoring = true;
    await settle();
    state.restoring = false;
    await settle();
    expect(bridge.updateNames()).toEqual(calls);
  });

  it('an update downloaded during a call waits until the call has been left', async () => {
    const { bridge, state } = rig();
    const call = {};
    state.callSession = call;
    state.callStatus = 'reconnecting';
    state.restoring = false;
    await settle();
    expect(bridge.updateNames()).toEqual(['check', 'download']);
    expect(state.updateReady).toBe(true);
    for (const [session, status] of [
      [call, 'connected'],
      [call, 'ended'], // a session still held (a refused join) keeps it waiting
      [null, 'reconnecting'],
    ] as const) {
      state.callSession = session;
      state.callStatus = status;
      await settle();
      expect(bridge.updateNames()).toEqual(['check', 'download']);
    }
    // leaveCall: no session, status "ended".
    state.callSession = null;
    state.callStatus = 'ended';
    await settle();
    expect(bridge.updateNames()).toEqual(['check', 'download', 'install']);
    expect(state.updateReady).toBe(false);
  });

  it('a failed installation is logged as a warning, released, and not offered again', async () => {
    const { bridge, state, log } = rig();
    bridge.updateAnswers.set('install', () => Promise.reject('No such file or directory (os error 2)'));
    state.callSession = {};
    state.callStatus = 'connected';
    state.restoring = false;
    await settle();
    state.callSession = null;
    state.callStatus = 'ended';
    await settle();
    expect(bridge.updateNames()).toEqual(['check', 'download', 'install', 'release']);
    expect(log.warn).toHaveBeenCalledWith(
      'Tamsell update could not be installed:',
      'No such file or directory (os error 2)',
    );
    expect(log.info).not.toHaveBeenCalled();
    state.callSession = {};
    state.callStatus = 'connected';
    await settle();
    state.callSession = null;
    state.callStatus = 'ended';
    state.updateReady = true; // even a stray flag finds no pending update
    await settle();
    expect(bridge.updateNames()).toEqual(['check', 'download', 'install', 'release']);
  });

  it('stopping the flow stops both watchers', async () => {
    const { bridge, state, stop } = rig();
    stop();
    state.restoring = false;
    await settle();
    expect(bridge.updateNames()).toEqual([]);
  });

  it("runs on the application view's own store", async () => {
    const bridge = new FakeHostBridge();
    bridge.updateAnswers.set('check', offered);
    const state = createAppState(null);
    const flowState: UpdateFlowState = state; // the store fits as it is
    state.restoring = false;
    startUpdateFlow({ state: flowState, host: new HostClient(bridge), log: { info: vi.fn(), warn: vi.fn() } });
    await settle();
    expect(bridge.updateNames()).toEqual(['check', 'download', 'install']);
  });
});
