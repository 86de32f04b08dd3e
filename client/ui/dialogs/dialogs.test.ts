// @vitest-environment happy-dom
import { enableAutoUnmount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h } from 'vue';
import { heldReply, jsonReply } from '../../testing/service/fakeFetch';
import type { Invitation, RoomMember } from '../../service/types';
import MainShell from '../screens/MainShell.vue';
import { startAppWatchers } from '../state/appWatchers';
import { formatExpiry } from '../state/roomFlows';
import { button, hasButton, mountIn, rooms, session, settle, uiRig, type UiRigOptions } from '../../testing/ui/uiRig';
import DialogFrame from './DialogFrame.vue';

enableAutoUnmount(afterEach);

function shell(options: UiRigOptions = {}, list = rooms(2, 1)) {
  const rig = uiRig(options);
  rig.state.restoring = false;
  rig.state.session = session(true);
  rig.state.roomList = list;
  rig.state.selectedRoom = list[0] ?? null;
  const wrapper = mountIn(rig, MainShell);
  return { rig, wrapper };
}

const inDialog = (wrapper: ReturnType<typeof shell>['wrapper']) => wrapper.get('[role="dialog"]');

describe('the dialog frame', () => {
  const Framed = defineComponent({
    emits: ['close'],
    setup:
      (_props, { emit }) =>
      () =>
        h(DialogFrame, { title: 'Проверка', onClose: () => emit('close') }, () => h('input', { class: 'inside' })),
  });

  it.each([
    ['a press on the backdrop itself', '.backdrop', 'mousedown', 1],
    ['a press inside the box', '.box', 'mousedown', 0],
    ['a press on a field inside the box', '.inside', 'mousedown', 0],
    ['the close button', 'button[title="Закрыть"]', 'click', 1],
    ['the Escape key', '.inside', 'keydown', 0],
  ])('%s closes it: %i', async (_name, selector, event, closes) => {
    const rig = uiRig();
    const wrapper = mountIn(rig, Framed);
    await wrapper.get(selector).trigger(event, { key: 'Escape' });
    expect(wrapper.emitted('close') ?? []).toHaveLength(closes);
    expect(wrapper.get('h2').text()).toBe('Проверка');
  });
});

describe('the new-room dialog', () => {
  it('creates the room as typed, appends and selects it, closes and empties the field', async () => {
    const { rig, wrapper } = shell();
    await button(wrapper, 'Создать комнату').trigger('click');
    const field = inDialog(wrapper).get('input');
    expect(document.activeElement).toBe(field.element);
    expect(field.attributes('maxlength')).toBe('50');
    await field.setValue('  Дача ');
    const answer = heldReply();
    rig.net.reply(answer.reply);
    await inDialog(wrapper).get('form').trigger('submit');
    expect(inDialog(wrapper).get('button[type="submit"]').text()).toBe('Создаём…');
    answer.release(jsonReply(200, { room: { id: 'new', name: '  Дача ', members: 1 } }));
    await settle();
    expect(rig.net.bodies()).toEqual([{ name: '  Дача ' }]);
    expect(rig.state.roomList.map((room) => room.id)).toEqual(['r0', 'r1', 'new']);
    expect(rig.state.selectedRoom?.id).toBe('new');
    expect(wrapper.find('[role="dialog"]').exists()).toBe(false);
    expect(rig.state.newRoomName).toBe('');
  });

  it('Отмена closes it and keeps the field', async () => {
    const { rig, wrapper } = shell();
    rig.state.createRoomOpen = true;
    rig.state.newRoomName = 'черновик';
    await settle();
    await button(wrapper, 'Отмена').trigger('click');
    expect(rig.state.createRoomOpen).toBe(false);
    expect(rig.state.newRoomName).toBe('черновик');
  });
});

describe('the join-by-code dialog', () => {
  it.each([
    ['a room the new list has is selected', 'r1', 'Комната 1'],
    ['a room missing from the new list leaves none selected', 'gone', 'Добро пожаловать'],
  ])('%s', async (_name, roomId, title) => {
    const { rig, wrapper } = shell();
    await button(wrapper, 'Войти по коду').trigger('click');
    await inDialog(wrapper).get('input').setValue('  TAM-1 ');
    rig.net.reply(jsonReply(200, { roomId }), jsonReply(200, { rooms: rooms(2, 1) }));
    await inDialog(wrapper).get('form').trigger('submit');
    await settle();
    expect(rig.net.bodies()[0]).toEqual({ code: 'TAM-1' });
    expect(wrapper.find('[role="dialog"]').exists()).toBe(false);
    expect(rig.state.joinCodeInput).toBe('');
    expect(wrapper.get('.room-panel .title').text()).toBe(title);
  });
});

describe('the invitation dialog', () => {
  const waiting: Invitation[] = [{ id: 'i1', roomId: 'r0', roomName: 'Комната 0', expiresAt: 1_900_000_000 }];
  const members: RoomMember[] = [
    { id: 'u1', name: 'саша', owner: true },
    { id: 'u2', name: 'аня', owner: false },
  ];

  const stops: (() => void)[] = [];
  afterEach(() => stops.splice(0).forEach((stop) => stop()));

  /** The shell with its watchers (rooms loaded, no saved sign-in), the dialog open and its lists loaded. */
  async function openDialog(list = rooms(2, 1), options: UiRigOptions = {}) {
    const setup = shell(options, list);
    setup.rig.net.reply(jsonReply(200, { rooms: list }));
    stops.push(startAppWatchers(setup.rig.context));
    await settle();
    setup.rig.net.reply(jsonReply(200, { invitations: waiting }), jsonReply(200, { members }));
    await button(setup.wrapper, 'Пригласить друга').trigger('click');
    await settle();
    return setup;
  }

  it('loads the waiting invitations and the members; only non-owners can be revoked', async () => {
    const { wrapper } = await openDialog();
    const dialog = inDialog(wrapper);
    expect(dialog.text()).toContain('Код даст другу постоянный доступ в комнату «Комната 0». Он сработает один раз.');
    expect(dialog.text()).toContain('ОЖИДАЮТ АКТИВАЦИИ');
    expect(dialog.text()).toContain(`Действует до ${formatExpiry(1_900_000_000)}`);
    expect(dialog.findAll('button[title="Отозвать доступ"]')).toHaveLength(1);
    expect(dialog.text()).toContain('АаняДоступ к комнате');
    expect(dialog.text()).toContain('СсашаВладелец');
  });

  it('creates a code: busy label, then the code box and a new row at the top valid for a year', async () => {
    const { rig, wrapper } = await openDialog();
    const answer = heldReply();
    rig.net.reply(answer.reply);
    await button(wrapper, 'Создать приглашение').trigger('click');
    expect(button(wrapper, 'Готовим код…').attributes('disabled')).toBeDefined();
    answer.release(jsonReply(200, { id: 'i2', code: 'TAM-AAAA-BBBB-CCCC', roomName: 'Комната 0' }));
    await settle();
    expect(inDialog(wrapper).get('.code').text()).toBe('TAM-AAAA-BBBB-CCCC');
    expect(hasButton(wrapper, 'Создать приглашение')).toBe(false);
    expect(rig.state.pendingInvitations.map((entry) => entry.id)).toEqual(['i2', 'i1']);
    const made = rig.state.pendingInvitations[0];
    expect(made?.roomId).toBe('r0');
    expect(formatExpiry(made?.expiresAt ?? 0)).toBe(formatExpiry(Math.floor(Date.now() / 1000) + 365 * 86400));
  });

  it('revoking an invitation removes its row; the code box stays', async () => {
    const { rig, wrapper } = await openDialog();
    rig.state.generatedCode = 'TAM-KEEP';
    rig.net.reply(jsonReply(204));
    await button(wrapper, 'Отозвать приглашение').trigger('click');
    await settle();
    expect(rig.net.requests.at(-1)?.url).toMatch(/\/invitations\/i1$/);
    expect(rig.state.pendingInvitations).toEqual([]);
    expect(wrapper.text()).not.toContain('ОЖИДАЮТ АКТИВАЦИИ');
    expect(inDialog(wrapper).get('.code').text()).toBe('TAM-KEEP');
  });

  it.each([
    [2, '1 участник'],
    [0, '0 участников'],
  ])('revoking a member of a room of %i lowers its count to "%s" in the sidebar and the panel', async (count, text) => {
    const { rig, wrapper } = await openDialog([{ id: 'r0', name: 'Комната 0', members: count }]);
    rig.net.reply(jsonReply(204));
    await button(wrapper, 'Отозвать доступ').trigger('click');
    await settle();
    expect(rig.net.requests.at(-1)?.url).toMatch(/\/rooms\/r0\/members\/u2$/);
    expect(rig.state.memberList.map((member) => member.id)).toEqual(['u1']);
    expect(wrapper.get('.room-row .count').text()).toBe(text);
    expect(wrapper.get('.room-panel .count strong').text()).toBe(text);
  });

  it('lists that arrive after the dialog closed are dropped; the old lists show on reopening', async () => {
    const { rig, wrapper } = await openDialog();
    rig.state.inviteDialogOpen = false;
    await settle();
    const late = heldReply();
    rig.net.reply(late.reply, jsonReply(200, { members: [] }));
    rig.state.inviteDialogOpen = true;
    await settle();
    expect(rig.state.pendingInvitations).toEqual(waiting); // the last load's, until the new answers
    rig.state.inviteDialogOpen = false;
    await settle();
    late.release(jsonReply(200, { invitations: [] }));
    await settle();
    expect(rig.state.pendingInvitations).toEqual(waiting);
    expect(wrapper.find('[role="dialog"]').exists()).toBe(false);
  });

  it('with no room, the name between the guillemets is empty and creating does nothing', async () => {
    const { rig, wrapper } = shell({}, []);
    rig.state.inviteDialogOpen = true;
    await settle();
    expect(inDialog(wrapper).text()).toContain('в комнату «». Он');
    await button(wrapper, 'Создать приглашение').trigger('click');
    await settle();
    expect(rig.net.requests).toHaveLength(0);
    expect(rig.state.busy).toBe(false);
  });
});

describe('the device dialog', () => {
  const devices = [
    { deviceId: 'm1', label: 'Микрофон USB', kind: 'audioinput' },
    { deviceId: 'c1', label: 'Камера HD', kind: 'videoinput' },
    { deviceId: 'm2', label: '', kind: 'audioinput' },
    { deviceId: 's1', label: 'Динамики', kind: 'audiooutput' },
  ];

  it('lists the devices of each kind after "По умолчанию"; a choice is taken by selectDevice', async () => {
    const { rig, wrapper } = shell({ devices });
    rig.state.cameraDeviceId = 'unplugged';
    await button(wrapper, 'Настройки устройств').trigger('click');
    await settle();
    const [mic, camera] = inDialog(wrapper).findAll('select');
    expect(mic?.findAll('option').map((o) => o.text())).toEqual(['По умолчанию', 'Микрофон USB', 'Микрофон']);
    expect(camera?.findAll('option').map((o) => o.text())).toEqual(['По умолчанию', 'Камера HD']);
    // A stored camera no device has stays chosen; the list shows its first entry.
    expect((camera?.element as HTMLSelectElement).value).toBe('');
    expect(rig.state.cameraDeviceId).toBe('unplugged');
    await mic?.setValue('m2');
    expect(rig.state.micDeviceId).toBe('m2');
    await button(wrapper, 'Готово').trigger('click');
    expect(rig.state.devicesDialogOpen).toBe(false);
  });

  // Chromium lists the system's default once more under "default" (and "communications").
  const outputs = [
    { deviceId: 'default', label: 'По умолчанию — Динамики', kind: 'audiooutput' },
    { deviceId: 'communications', label: 'Связь — Динамики', kind: 'audiooutput' },
    { deviceId: 's1', label: 'Динамики', kind: 'audiooutput' },
    { deviceId: 'h1', label: 'Наушники', kind: 'audiooutput' },
  ];

  it.each([
    ['a page that can choose', true],
    ['a page that cannot (no setSinkId)', false],
  ])('the sound output on %s', async (_name, choosable) => {
    const saved = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'setSinkId');
    if (!choosable) delete (HTMLMediaElement.prototype as { setSinkId?: unknown }).setSinkId;
    try {
      const storage = { getItem: () => null, setItem: vi.fn() } as unknown as Storage;
      const { rig, wrapper } = shell({ storage });
      rig.state.devicesDialogOpen = true;
      rig.state.devices = outputs;
      await settle();
      const picker = inDialog(wrapper).findAll('select')[2];
      expect(picker?.element.closest('label')?.textContent).toContain('Вывод звука');
      expect(picker?.findAll('option').map((o) => o.text())).toEqual(['По умолчанию', 'Динамики', 'Наушники']);
      expect(picker?.attributes('disabled') !== undefined).toBe(!choosable);
      const note = 'Здесь звук всегда идёт на устройство по умолчанию.';
      expect(inDialog(wrapper).text().includes(note)).toBe(!choosable);
      if (!choosable) return;
      await picker?.setValue('h1');
      expect(rig.state.outputDeviceId).toBe('h1');
      expect(storage.setItem).toHaveBeenCalledWith('tamsell.output', 'h1');
      expect((picker?.element as HTMLSelectElement).value).toBe('h1');
    } finally {
      if (saved) Object.defineProperty(HTMLMediaElement.prototype, 'setSinkId', saved);
    }
  });

  it('the "Шумоподавление" switch shows the choice and changes it', async () => {
    const { rig, wrapper } = shell({ devices });
    await button(wrapper, 'Настройки устройств').trigger('click');
    await settle();
    const toggle = inDialog(wrapper).find('[role="switch"]');
    expect(toggle.element.closest('label')?.textContent).toContain('Шумоподавление');
    expect((toggle.element as HTMLInputElement).checked).toBe(true);
    await toggle.setValue(false);
    await settle();
    expect(rig.state.noiseSuppression).toBe(false);
    expect((toggle.element as HTMLInputElement).checked).toBe(false);
    await toggle.setValue(true);
    expect(rig.state.noiseSuppression).toBe(true);
  });

  it('the arrival notification switch shows the kept choice and keeps a change', async () => {
    const kept = new Map([['tamsell.arrivalNotifications', 'off']]);
    const storage = {
      getItem: (key: string) => kept.get(key) ?? null,
      setItem: (key: string, value: string) => void kept.set(key, value),
    } as unknown as Storage;
    const { rig, wrapper } = shell({ devices, storage });
    await button(wrapper, 'Настройки устройств').trigger('click');
    await settle();
    const toggle = inDialog(wrapper).findAll('[role="switch"]')[1];
    expect(toggle?.element.closest('label')?.textContent).toContain('Уведомлять, когда друзья заходят в комнату');
    expect((toggle?.element as HTMLInputElement).checked).toBe(false);
    await toggle?.setValue(true);
    expect(rig.state.arrivalNotifications).toBe(true);
    expect(kept.get('tamsell.arrivalNotifications')).toBe('on');
  });
});
