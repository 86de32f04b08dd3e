import { describe, expect, it } from 'vitest';
import { FakeHostBridge } from '../testing/host/fakeHostBridge';
import {
  HostClient,
  NO_HOST_FAILURE,
  NO_UPDATE_SERVICE_FAILURE,
  shortcutRefusal,
  type HostEvent,
  type UpdateHandle,
} from './host';

describe('a notification', () => {
  const bytes = (text: string) => new TextEncoder().encode(text).length;
  const family = '👨‍👩‍👧‍👦'; // one picture of seven code points, 25 bytes
  const cases: { name: string; title: string; body: string }[] = [
    {
      name: '40 emoji in a name and 60 in the room name',
      title: `${'😀'.repeat(40)} в комнате «${'🎉'.repeat(60)}»`,
      body: `${'🎉'.repeat(300)} Звонок идёт.`,
    },
    { name: 'pictures joined of several code points', title: family.repeat(20), body: family.repeat(60) },
    { name: 'Cyrillic only', title: 'Я'.repeat(200), body: 'ж'.repeat(700) },
  ];

  it.each(cases)(
    '$name: shortened to what the host takes, at a whole letter, ending in "…"',
    async ({ title, body }) => {
      const bridge = new FakeHostBridge();
      await new HostClient(bridge).showNotification({ title, body, tag: '"r1"' });
      const sent = bridge.calls[0]!.args as { title: string; body: string; tag: string };
      for (const [text, original, limit] of [
        [sent.title, title, 256],
        [sent.body, body, 1024],
      ] as const) {
        expect(bytes(text)).toBeLessThanOrEqual(limit);
        expect(text.endsWith('…')).toBe(true);
        const kept = text.slice(0, -1);
        expect(original.startsWith(kept)).toBe(true);
        // Cut between letters as a reader sees them: no lone surrogate, no half of a picture.
        const letters = [...new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(original)];
        expect(letters.some((letter) => letter.index === kept.length)).toBe(true);
        // No more cut than needed: the next letter and the "…" would not fit.
        const next = letters.find((letter) => letter.index === kept.length)!.segment;
        expect(bytes(kept + next + '…')).toBeGreaterThan(limit);
      }
      expect(sent.tag).toBe('"r1"');
    },
  );

  it('one that fits goes as it is', async () => {
    const bridge = new FakeHostBridge();
    const notification = { title: 'Аня в комнате «Дача»', body: 'Звонок идёт.', tag: '"r1"' };
    await new HostClient(bridge).showNotification(notification);
    expect(bridge.calls[0]!.args).toEqual(notification);
  });
});

describe('HostClient', () => {
  it("finds the bridge on the page's global and ignores anything that is not one", () => {
    const bridge = new FakeHostBridge();
    expect(HostClient.fromGlobal({ tamsellHost: bridge }).available).toBe(true);
    expect(HostClient.fromGlobal({}).available).toBe(false);
    expect(HostClient.fromGlobal({ tamsellHost: { invoke: () => null } }).available).toBe(false);
  });

  it("passes commands and arguments through and the host's bare failure text back", async () => {
    const bridge = new FakeHostBridge();
    const host = new HostClient(bridge);
    await host.saveSession('tok');
    await host.setCallActive(true);
    expect(bridge.calls).toEqual([
      { name: 'save_session', args: { token: 'tok' } },
      { name: 'set_call_active', args: { active: true } },
    ]);
    bridge.failures.set('finish_exit', 'boom');
    await expect(host.finishExit()).rejects.toBe('boom');
  });

  it('a bridge that throws at once still answers through the promise', async () => {
    const host = new HostClient({
      invoke: () => {
        throw 'broken';
      },
      listen: () => Promise.resolve(() => undefined),
    });
    await expect(host.invoke('windows_version')).rejects.toBe('broken');
  });

  it.each([
    ['a token', 'tok', 'tok'],
    ['null', null, null],
    ['empty text', '', null],
  ])('loadSavedSession with %s saved', async (_name, saved, expected) => {
    await expect(new HostClient(new FakeHostBridge(saved)).loadSavedSession()).resolves.toBe(expected);
  });

  it('outside the desktop every command fails with a bare text and listening is empty', async () => {
    const host = new HostClient(null);
    await expect(host.loadSavedSession()).rejects.toBe(NO_HOST_FAILURE);
    await expect(host.invoke('set_call_active', { active: false })).rejects.toBe(NO_HOST_FAILURE);
    const unlisten = await host.listen('exit-requested', () => undefined);
    expect(unlisten()).toBeUndefined();
  });

  it('listeners get {event, payload} until they unlisten', async () => {
    const bridge = new FakeHostBridge();
    const host = new HostClient(bridge);
    const seen: HostEvent[] = [];
    const unlisten = await host.listen('system-audio-frame', (e) => seen.push(e));
    bridge.emit('system-audio-frame', [1, 2]);
    bridge.emit('exit-requested', null);
    unlisten();
    bridge.emit('system-audio-frame', [3]);
    expect(seen).toEqual([{ event: 'system-audio-frame', payload: [1, 2] }]);
  });

  it('update operations go to the bridge by handle; without an update service they fail', async () => {
    const bridge = new FakeHostBridge();
    const offered: UpdateHandle = {
      handle: 7,
      current_version: '0.1.0',
      version: '0.2.0',
      date: null,
      notes: null,
      raw_json: {},
    };
    bridge.updateAnswers.set('check', offered);
    const host = new HostClient(bridge);
    await expect(host.checkUpdate(8000)).resolves.toEqual(offered);
    await host.downloadUpdate(offered);
    await host.installUpdate(offered);
    await host.releaseUpdate(offered);
    expect(bridge.updateCalls).toEqual([
      { name: 'check', args: { timeout_ms: 8000 } },
      { name: 'download', args: { handle: 7 } },
      { name: 'install', args: { handle: 7 } },
      { name: 'release', args: { handle: 7 } },
    ]);
    bridge.updateAnswers.set('check', null);
    await expect(host.checkUpdate(8000)).resolves.toBeNull();

    const withoutUpdates = new HostClient({ invoke: bridge.invoke.bind(bridge), listen: bridge.listen.bind(bridge) });
    await expect(withoutUpdates.checkUpdate(8000)).rejects.toBe(NO_UPDATE_SERVICE_FAILURE);
    await expect(new HostClient(null).checkUpdate(8000)).rejects.toBe(NO_HOST_FAILURE);
  });

  it.each([
    ['no body', undefined, null],
    [
      'the package manager updates the program',
      { updates_from: 'package-manager' },
      { updates_from: 'package-manager' },
    ],
  ])('the check answer "%s" is read as such', async (_name, answer, expected) => {
    const bridge = new FakeHostBridge();
    bridge.updateAnswers.set('check', answer);
    await expect(new HostClient(bridge).checkUpdate(8000)).resolves.toEqual(expected);
  });

  it('an outcome the client does not know fails the check instead of passing for an update', async () => {
    const bridge = new FakeHostBridge();
    bridge.updateAnswers.set('check', { updates_from: 'flatpak', handle: 1 });
    await expect(new HostClient(bridge).checkUpdate(8000)).rejects.toMatch(/unknown update check outcome/);
  });
});

describe('the global shortcuts of the host', () => {
  it.each([
    ['available', { available: true }, { available: true }],
    ['Wayland', { available: false, reason: 'wayland' }, { available: false, reason: 'wayland' }],
    [
      'a failure with its detail',
      { available: false, reason: 'failed', detail: 'hook refused' },
      { available: false, reason: 'failed', detail: 'hook refused' },
    ],
    [
      'a reason this client does not know',
      { available: false, reason: 'moon' },
      { available: false, reason: 'failed' },
    ],
    ['no answer', null, { available: false, reason: 'failed' }],
  ])('set_shortcuts answering %s', async (_what, answer, expected) => {
    const bridge = new FakeHostBridge();
    bridge.shortcutAvailability = answer;
    const host = new HostClient(bridge);
    await expect(host.setShortcuts({ mute: 'KeyM', pushToTalk: null })).resolves.toEqual(expected);
    expect(bridge.calls).toEqual([{ name: 'set_shortcuts', args: { mute: 'KeyM', pushToTalk: null } }]);
  });

  it.each([
    ['invalid argument `mute` of command `set_shortcuts`: `AltLeft` is a modifier key, which…', 'modifier'],
    ['invalid argument `pushToTalk` of command `set_shortcuts`: `F9` is the same key as `mute`', 'same-key'],
    ['invalid argument `mute` of command `set_shortcuts`: expected a string or null, got number', null],
    [new Error('is reserved'), null],
  ])('the refusal %s is %s', (failure, kind) => {
    expect(shortcutRefusal(failure)).toBe(kind);
  });
});
