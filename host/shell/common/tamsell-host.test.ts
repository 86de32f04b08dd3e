// window.tamsellHost over a stand-in transport: the call envelopes it posts, answers matched
// by id, failures, events and the update service.
import { describe, expect, it, vi } from 'vitest';
import {
  deferred,
  hostScript,
  runPageScript,
  type CallEnvelope,
  type HostTransport,
  type PageWindow,
  type TamsellHost,
} from './page-script';

type Answer = { ok: unknown; value: unknown };

// Answers each posted call with the next queued answer (none queued: {ok: true, value: null}),
// unless `manual`: the test then answers by hand through `deliver`.
function transportStandIn(options: { ready?: Promise<void>; manual?: boolean } = {}) {
  let onMessage: (message: unknown) => void = () => {};
  const posted: CallEnvelope[] = [];
  const answers: Answer[] = [];
  const post = vi.fn((text: string) => {
    const call = JSON.parse(text) as CallEnvelope;
    posted.push(call);
    if (options.manual) return;
    const answer = answers.shift() ?? { ok: true, value: null };
    queueMicrotask(() => onMessage({ id: call.id, ...answer }));
  });
  const transport: HostTransport = {
    ready: options.ready ?? Promise.resolve(),
    post,
    onMessage: (handler) => {
      onMessage = handler;
    },
  };
  return {
    transport,
    post,
    posted,
    answers,
    deliver: (message: unknown) => onMessage(message),
    batch: (events: [string, unknown][]) => onMessage({ events }),
  };
}

function load(transport?: HostTransport) {
  const window: PageWindow = {};
  if (transport) window.__tamsellHostTransport = transport;
  runPageScript(hostScript, window);
  return { window, host: window.tamsellHost as TamsellHost };
}

describe('tamsellHost.invoke', () => {
  it('posts one command envelope per call, each under its own id, and resolves with the value', async () => {
    const standIn = transportStandIn();
    const { host } = load(standIn.transport);
    standIn.answers.push({ ok: true, value: { major: 10, build: 22631 } }, { ok: true, value: null });
    await expect(host.invoke('windows_version')).resolves.toEqual({ major: 10, build: 22631 });
    await expect(host.invoke('save_session', { token: 'r1' })).resolves.toBeNull();
    expect(standIn.posted).toEqual([
      { id: 1, kind: 'command', name: 'windows_version', args: {} },
      { id: 2, kind: 'command', name: 'save_session', args: { token: 'r1' } },
    ]);
  });

  it('rejects with the failure text itself, and takes only ok === true as success', async () => {
    const standIn = transportStandIn();
    const { host } = load(standIn.transport);
    standIn.answers.push({ ok: false, value: 'Захват системного звука уже работает.' }, { ok: 'true', value: 'odd' });
    await expect(host.invoke('start_wasapi_capture')).rejects.toBe('Захват системного звука уже работает.');
    await expect(host.invoke('windows_version')).rejects.toBe('odd');
  });

  it('refuses arguments JSON cannot carry without posting anything', async () => {
    const standIn = transportStandIn();
    const { host } = load(standIn.transport);
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    for (const args of [cyclic, { n: 1n }]) {
      await expect(host.invoke('save_session', args)).rejects.toMatch(/^arguments of save_session cannot be sent: /);
    }
    expect(standIn.post).not.toHaveBeenCalled();
  });

  it('waits until the transport is ready', async () => {
    const ready = deferred<void>();
    const standIn = transportStandIn({ ready: ready.promise });
    const { host } = load(standIn.transport);
    const answered = host.invoke('windows_version');
    await Promise.resolve();
    expect(standIn.post).not.toHaveBeenCalled();
    ready.resolve();
    await answered;
    expect(standIn.post).toHaveBeenCalledOnce();
  });

  it('keeps answers apart when the host answers out of order, and ignores what answers no call', async () => {
    const standIn = transportStandIn({ manual: true });
    const { host } = load(standIn.transport);
    const first = host.invoke('start_wasapi_capture');
    const second = host.invoke('windows_version');
    await vi.waitFor(() => expect(standIn.posted).toHaveLength(2));
    for (const stray of [null, 'text', 7, { id: 99, ok: true, value: 'stray' }, { ok: true }]) standIn.deliver(stray);
    standIn.deliver({ id: 2, ok: true, value: 'second' });
    await expect(second).resolves.toBe('second');
    standIn.deliver({ id: 1, ok: true, value: 'first' });
    standIn.deliver({ id: 1, ok: false, value: 'again' }); // answered already: nothing happens
    await expect(first).resolves.toBe('first');
  });
});

describe('without a usable transport', () => {
  it.each([
    ['no transport at all', undefined, 'the desktop host bridge is not available'],
    ['a transport that never connects', 'refused' as const, 'no channel'],
  ])('%s: every call and listen rejects', async (_case, kind, failure) => {
    const transport = kind ? transportStandIn({ ready: Promise.reject('no channel') }).transport : undefined;
    const { host } = load(transport);
    await expect(host.invoke('windows_version')).rejects.toBe(failure);
    await expect(host.update('check', {})).rejects.toBe(failure);
    const handler = vi.fn();
    await expect(host.listen('exit-requested', handler)).rejects.toBe(failure);
  });
});

describe('tamsellHost.listen', () => {
  it('hands each batch out in order, to every listener of the event', async () => {
    const standIn = transportStandIn();
    const { host } = load(standIn.transport);
    const seen: string[] = [];
    await host.listen('system-audio-frame', ({ payload }) => seen.push(`a:${JSON.stringify(payload)}`));
    await host.listen('system-audio-frame', ({ payload }) => seen.push(`b:${JSON.stringify(payload)}`));
    await host.listen('exit-requested', ({ event, payload }) => seen.push(`${event}:${String(payload)}`));
    standIn.batch([
      ['system-audio-frame', [1, 2, 3, 4]],
      ['exit-requested', null],
      ['unheard', 1],
    ]);
    standIn.deliver({ events: 'not a list' });
    expect(seen).toEqual(['a:[1,2,3,4]', 'b:[1,2,3,4]', 'exit-requested:null']);
  });

  it('keeps delivering when one listener throws', async () => {
    const standIn = transportStandIn();
    const { host } = load(standIn.transport);
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    await host.listen('exit-requested', () => {
      throw new Error('broken listener');
    });
    await host.listen('exit-requested', after);
    standIn.batch([['exit-requested', null]]);
    expect(after).toHaveBeenCalledOnce();
    expect(quiet).toHaveBeenCalledOnce();
    quiet.mockRestore();
  });

  it('counts the same handler twice as two listeners, each with its own unlisten', async () => {
    const standIn = transportStandIn();
    const { host } = load(standIn.transport);
    const handler = vi.fn();
    const unlistenFirst = await host.listen('exit-requested', handler);
    await host.listen('exit-requested', handler);
    standIn.batch([['exit-requested', null]]);
    expect(handler).toHaveBeenCalledTimes(2);
    unlistenFirst();
    unlistenFirst();
    standIn.batch([['exit-requested', null]]);
    expect(handler).toHaveBeenCalledTimes(3);
  });

  it('refuses a listener that is not a function', async () => {
    const { host } = load(transportStandIn().transport);
    await expect(host.listen('exit-requested', 'nope' as never)).rejects.toBe('listen needs a handler function');
  });
});

describe('the update service', () => {
  it('posts update envelopes through the same transport, answered like commands', async () => {
    const standIn = transportStandIn();
    const { host } = load(standIn.transport);
    standIn.answers.push({ ok: true, value: { version: '0.2.0', handle: 1 } }, { ok: false, value: 'no network' });
    await expect(host.update('check', { timeout_ms: 8000 })).resolves.toEqual({ version: '0.2.0', handle: 1 });
    await expect(host.update('download', { handle: 1 })).rejects.toBe('no network');
    expect(standIn.posted).toEqual([
      { id: 1, kind: 'update', name: 'check', args: { timeout_ms: 8000 } },
      { id: 2, kind: 'update', name: 'download', args: { handle: 1 } },
    ]);
    await expect(host.update('install', { big: 1n })).rejects.toMatch(/^arguments of update install cannot be sent/);
  });
});

it('takes the transport away and leaves a global that page code cannot replace', () => {
  const { window, host } = load(transportStandIn().transport);
  expect(window.__tamsellHostTransport).toBeUndefined();
  expect(Object.isFrozen(host)).toBe(true);
  expect(() => {
    'use strict';
    window.tamsellHost = {};
  }).toThrow(TypeError);
});
