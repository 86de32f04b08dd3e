// @vitest-environment happy-dom
// The device dialog's global shortcuts: the key capture, its refusals and the session's note.
import { enableAutoUnmount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import MainShell from '../screens/MainShell.vue';
import { mountIn, rooms, session, settle, uiRig } from '../../testing/ui/uiRig';
import { SHORTCUT_TEXTS } from '../texts';

enableAutoUnmount(afterEach);

function dialog() {
  const storage = { getItem: () => null, setItem: vi.fn() } as unknown as Storage;
  const rig = uiRig({ storage });
  rig.state.restoring = false;
  rig.state.session = session(true);
  rig.state.roomList = rooms(1);
  rig.state.devicesDialogOpen = true;
  const wrapper = mountIn(rig, MainShell);
  const keyButton = (label: string) => wrapper.get(`button[aria-label^="${label}:"]`);
  const shortcutCalls = () => rig.bridge.calls.filter((call) => call.name === 'set_shortcuts').map((call) => call.args);
  return { rig, wrapper, storage, keyButton, shortcutCalls };
}

describe('the shortcuts of the device dialog', () => {
  it('captures the next key, binds it in the host and keeps it', async () => {
    const { rig, storage, keyButton, shortcutCalls } = dialog();
    await settle();
    const mute = keyButton('Микрофон вкл./выкл.');
    expect(mute.text()).toBe('Не задана');
    await mute.trigger('click');
    expect(mute.text()).toBe('Нажмите клавишу…');
    // The code, not the typed letter: the same key in any layout.
    await mute.trigger('keydown', { code: 'KeyM', key: 'ь' });
    await settle();
    expect(shortcutCalls()).toEqual([{ mute: 'KeyM', pushToTalk: null }]);
    expect(rig.state.shortcuts).toEqual({ mute: 'KeyM', pushToTalk: null });
    expect(storage.setItem).toHaveBeenCalledWith('tamsell.shortcuts', '{"mute":"KeyM","pushToTalk":null}');
    expect(mute.text()).toBe('M');
    // A key pressed while not capturing is no choice.
    await mute.trigger('keydown', { code: 'KeyK' });
    await settle();
    expect(shortcutCalls()).toHaveLength(1);
  });

  it('sends both keys with every change, and clears one', async () => {
    const { rig, wrapper, keyButton, shortcutCalls } = dialog();
    rig.state.shortcuts = { mute: 'KeyM', pushToTalk: null };
    await settle();
    const talk = keyButton('Говорить по нажатию');
    await talk.trigger('click');
    await talk.trigger('keydown', { code: 'Numpad0' });
    await settle();
    expect(talk.text()).toBe('Num 0');
    expect(shortcutCalls()).toEqual([{ mute: 'KeyM', pushToTalk: 'Numpad0' }]);
    await wrapper.findAll('button[title="Очистить"]')[0]?.trigger('click');
    await settle();
    expect(shortcutCalls().at(-1)).toEqual({ mute: null, pushToTalk: 'Numpad0' });
    expect(keyButton('Микрофон вкл./выкл.').text()).toBe('Не задана');
  });

  it('Escape, leaving the field and auto-repeat end or keep the capture without a choice', async () => {
    const { rig, keyButton, shortcutCalls } = dialog();
    await settle();
    const mute = keyButton('Микрофон вкл./выкл.');
    await mute.trigger('click');
    await mute.trigger('keydown', { code: 'Escape', key: 'Escape' });
    expect(mute.text()).toBe('Не задана');
    // The capture took Escape: the dialog stays open.
    expect(rig.state.devicesDialogOpen).toBe(true);
    await mute.trigger('click');
    await mute.trigger('blur');
    expect(mute.text()).toBe('Не задана');
    await mute.trigger('click');
    await mute.trigger('keydown', { code: 'KeyQ', repeat: true });
    expect(mute.text()).toBe('Нажмите клавишу…');
    await settle();
    expect(shortcutCalls()).toEqual([]);
  });

  it.each([
    ['a modifier', '`ShiftLeft` is a modifier key, which cannot be a shortcut on its own', SHORTCUT_TEXTS.modifier],
    ['a reserved key', '`Enter` is reserved: it is typed all the time', SHORTCUT_TEXTS.reserved],
    ['the other action’s key', '`F9` is the same key as `mute`', SHORTCUT_TEXTS['same-key']],
    ['an unexpected failure', 'command set_shortcuts not found', SHORTCUT_TEXTS['host-failed']],
  ])('a refusal of %s shows under the field and keeps the old key', async (_what, hostText, shown) => {
    const { rig, wrapper, keyButton, storage } = dialog();
    await settle();
    rig.bridge.failures.set('set_shortcuts', `invalid argument \`mute\` of command \`set_shortcuts\`: ${hostText}`);
    const mute = keyButton('Микрофон вкл./выкл.');
    await mute.trigger('click');
    await mute.trigger('keydown', { code: 'ShiftLeft' });
    await settle();
    expect(wrapper.get('[role="dialog"]').text()).toContain(shown);
    expect(rig.state.shortcuts.mute).toBeNull();
    expect(storage.setItem).not.toHaveBeenCalledWith('tamsell.shortcuts', expect.anything());
  });

  it.each([
    [
      { available: false, reason: 'wayland' },
      'В этом сеансе (Wayland) программа не может слышать клавиши из других программ.',
    ],
    [{ available: true }, null],
  ] as const)('the session note for %j', async (availability, note) => {
    const { rig, wrapper } = dialog();
    rig.state.shortcutAvailability = availability;
    await settle();
    const text = wrapper.get('[role="dialog"]').text();
    if (note) expect(text).toContain(note);
    else expect(text).not.toContain('не может слышать');
  });
});
