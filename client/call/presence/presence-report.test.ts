import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_HEARTBEAT_SECONDS, LEAVE_WAIT_MS, PresenceReport, type PresenceApi } from './presence-report';
import type { PresenceReportAnswer } from '../../service/types';

type Outcome = PresenceReportAnswer | Error | 'hang';

/** A service that answers the reports in order and logs every call as "PUT a" / "DELETE a". */
function service(...outcomes: Outcome[]) {
  const calls: string[] = [];
  let release: () => void = () => undefined;
  const api: PresenceApi = {
    reportPresence: async (roomId) => {
      calls.push(`PUT ${roomId}`);
      const outcome = outcomes.shift() ?? { heartbeatSeconds: 15 };
      if (outcome === 'hang') return new Promise((resolve) => (release = () => resolve({})));
      if (outcome instanceof Error) throw outcome;
      return outcome;
    },
    endPresence: async (roomId) => {
      calls.push(`DELETE ${roomId}`);
    },
  };
  return { api, calls, release: () => release() };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the own presence', () => {
  it.each([
    ['the interval the service asks for', { heartbeatSeconds: 20 }, 20],
    ['15 s when the answer names none', {}, DEFAULT_HEARTBEAT_SECONDS],
    ['15 s when it names nonsense', { heartbeatSeconds: 0 }, DEFAULT_HEARTBEAT_SECONDS],
    ['15 s after a failed report', new Error('502'), DEFAULT_HEARTBEAT_SECONDS],
  ])('is renewed after %s', async (_name, first, seconds) => {
    const s = service(first as Outcome);
    const report = new PresenceReport(s.api, () => undefined);
    report.enter('a');
    await vi.advanceTimersByTimeAsync(seconds * 1000 - 1);
    expect(s.calls).toEqual(['PUT a']);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.calls).toEqual(['PUT a', 'PUT a']);
    await report.leave();
  });

  it('ends on leave: the service is told once, and nothing is renewed after', async () => {
    const s = service();
    const report = new PresenceReport(s.api, () => undefined);
    report.enter(7);
    await vi.advanceTimersByTimeAsync(0);
    await report.leave();
    await report.leave();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.calls).toEqual(['PUT 7', 'DELETE 7']);
    expect(vi.getTimerCount()).toBe(0);
    expect(report.room).toBeNull();
  });

  it('tells "left" only after a report on its way, so it cannot be overtaken', async () => {
    const s = service('hang');
    const report = new PresenceReport(s.api, () => undefined);
    report.enter('a');
    const leaving = report.leave();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.calls).toEqual(['PUT a']);
    s.release();
    await leaving;
    expect(s.calls).toEqual(['PUT a', 'DELETE a']);
  });

  it('does not hold a leave longer than its limit when the service does not answer', async () => {
    const s = service('hang');
    const report = new PresenceReport(s.api, () => undefined);
    report.enter('a');
    let left = false;
    void report.leave().then(() => (left = true));
    await vi.advanceTimersByTimeAsync(LEAVE_WAIT_MS - 1);
    expect(left).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(left).toBe(true);
  });

  it('a failed "left" still ends the leave; another room ends the first', async () => {
    const s = service();
    s.api.endPresence = async (roomId) => {
      s.calls.push(`DELETE ${roomId}`);
      throw new Error('offline');
    };
    const log = vi.fn();
    const report = new PresenceReport(s.api, log);
    report.enter('a');
    report.enter('b');
    await vi.advanceTimersByTimeAsync(0);
    await expect(report.leave()).resolves.toBeUndefined();
    expect(s.calls).toEqual(['PUT a', 'PUT b', 'DELETE a', 'DELETE b']);
    expect(log).toHaveBeenCalledTimes(2);
  });
});
