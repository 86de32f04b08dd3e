// @vitest-environment happy-dom
import { enableAutoUnmount } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import RoomPanel from '../rooms/RoomPanel.vue';
import { HELP_TEXT } from '../state/roomFlows';
import { button, hasButton, mountIn, rooms, session, settle, uiRig } from '../../testing/ui/uiRig';
import MainShell from '../screens/MainShell.vue';
import ShellSidebar from './ShellSidebar.vue';
import TopBar from './TopBar.vue';

enableAutoUnmount(afterEach);

function signedIn(owner = true, list = rooms(3, 1, 2)) {
  const rig = uiRig();
  rig.state.restoring = false;
  rig.state.session = session(owner);
  rig.state.roomList = list;
  rig.state.selectedRoom = list[0] ?? null;
  return rig;
}

describe('the sidebar', () => {
  it('gives five rooms the tones 0, 1, 2, 3, 0 and their counts with the right word', async () => {
    const rig = signedIn(true, rooms(1, 5, 22, 0, 101));
    const wrapper = mountIn(rig, ShellSidebar);
    const rows = wrapper.findAll('.room-row');
    expect(rows.map((row) => row.attributes('data-tone'))).toEqual(['0', '1', '2', '3', '0']);
    expect(rows.map((row) => row.find('.count').text())).toEqual([
      '1 участник',
      '5 участников',
      '22 участника',
      '0 участников',
      '101 участник',
    ]);
  });

  it('marks the selected room, selects a clicked one, and holds the selection during a call', async () => {
    const rig = signedIn();
    const wrapper = mountIn(rig, ShellSidebar);
    const rows = () => wrapper.findAll('.room-row');
    expect(rows().map((row) => row.classes('selected'))).toEqual([true, false, false]);
    expect(rows()[0]?.text()).toContain('›');
    await rows()[2]?.trigger('click');
    expect(rig.state.selectedRoom?.id).toBe('r2');
    rig.state.callStatus = 'reconnecting';
    await settle();
    expect(rows().every((row) => row.attributes('disabled') !== undefined)).toBe(true);
    expect(button(wrapper, 'Войти по коду').attributes('disabled')).toBeDefined();
    await rows()[1]?.trigger('click');
    expect(rig.state.selectedRoom?.id).toBe('r2');
    // Sign-out stays usable in a call.
    expect(button(wrapper, 'Выйти из аккаунта').attributes('disabled')).toBeUndefined();
  });

  it.each([
    [true, true, 'Владелец'],
    [false, false, 'Участник'],
  ])('owner %s: create-room button %s, role %s', (owner, createShown, role) => {
    const rig = signedIn(owner);
    const wrapper = mountIn(rig, ShellSidebar);
    expect(hasButton(wrapper, 'Создать комнату')).toBe(createShown);
    expect(wrapper.find('.role').text()).toBe(role);
    expect(wrapper.find('.avatar').text()).toBe('С');
  });

  // With no rooms an owner is offered to make the first one where the list and the welcome
  // are; a member is told that rooms come with an invitation and keeps the disabled join.
  const ownerEmpty = 'Комнат пока нет. Создайте первую кнопкой «+» — она появится здесь.';
  it.each([
    ['an owner', true, false, ownerEmpty, true],
    ['an owner whose list is still loading', true, true, ownerEmpty, false],
    ['a member', false, false, 'Комнаты появятся после входа по приглашению.', false],
  ])('%s with no rooms', async (_name, owner, loading, emptyText, offered) => {
    const rig = signedIn(owner, []);
    rig.state.busy = loading;
    const sidebar = mountIn(rig, ShellSidebar);
    expect(sidebar.get('.empty').text()).toBe(emptyText);
    const panel = mountIn(rig, RoomPanel);
    expect(panel.find('.title').text()).toBe('Добро пожаловать');
    expect(panel.text().includes('Комнаты создаёте вы')).toBe(offered);
    expect(hasButton(panel, loading ? 'Подключаем…' : 'Присоединиться')).toBe(!offered);
    expect(hasButton(panel, 'Пригласить друга')).toBe(owner && loading);
    if (!offered) {
      expect(panel.find('.count strong').text()).toBe('0 участников');
      expect(button(panel, loading ? 'Подключаем…' : 'Присоединиться').attributes('disabled')).toBeDefined();
      return;
    }
    await button(panel, 'Создать комнату').trigger('click');
    expect(rig.state.createRoomOpen).toBe(true);
  });

  it('the help row shows its text once however often it is clicked; the banner closes', async () => {
    const rig = signedIn();
    const wrapper = mountIn(rig, MainShell);
    await wrapper.find('.help').trigger('click');
    await wrapper.find('.help').trigger('click');
    expect(wrapper.findAll('.error-banner')).toHaveLength(1);
    expect(wrapper.find('.error-banner').text()).toBe(HELP_TEXT);
    await wrapper.find('.error-banner').get('button').trigger('click');
    expect(wrapper.find('.error-banner').exists()).toBe(false);
  });
});

describe("who is in a room's call", () => {
  const people = (...names: string[]) =>
    names.map((name, i) => ({ userId: `u${i}`, name, since: 1_700_000_000 + i, self: false }));

  it.each([
    ['nobody', [], []],
    ['one', ['аня'], ['А']],
    ['four, all shown', ['Аня', 'Боря', 'Вера', 'Гоша'], ['А', 'Б', 'В', 'Г']],
    ['six: three and the rest counted', ['Аня', 'Боря', 'Вера', 'Гоша', 'Даша', 'Ель'], ['А', 'Б', 'В', '+3']],
  ])('the sidebar shows %s', async (_name, names, shown) => {
    const rig = signedIn();
    if (names.length > 0) rig.state.presenceRooms = [{ roomId: 'r1', since: 1_700_000_000, people: people(...names) }];
    const wrapper = mountIn(rig, ShellSidebar);
    const rows = wrapper.findAll('.room-row');
    expect(rows[1]?.findAll('.person').map((p) => p.text())).toEqual(shown);
    expect(rows[0]?.find('.in-call').exists()).toBe(false);
    if (names.length > 0)
      expect(rows[1]?.find('.in-call').attributes('title')).toBe(`Сейчас в звонке: ${names.join(', ')}`);
  });

  it('the room panel names them and says since when the call goes on; the end takes it away', async () => {
    const rig = signedIn();
    const began = new Date();
    began.setHours(20, 14, 30);
    rig.state.presenceRooms = [
      { roomId: 'r0', since: Math.floor(began.getTime() / 1000), people: people('Аня', 'Боря') },
    ];
    const panel = mountIn(rig, RoomPanel);
    expect(panel.find('.in-call').text()).toBe('Сейчас в звонке: Аня, Боря');
    expect(panel.find('.ready').text()).toBe('идёт с 20:14');
    rig.state.presenceRooms = [];
    await settle();
    expect(panel.find('.in-call').exists()).toBe(false);
    expect(panel.find('.ready').text()).toBe('Комната готова');
  });
});

describe('the room panel and the top bar', () => {
  it.each([
    ['idle', false, 'Присоединиться', false],
    ['busy', true, 'Подключаем…', true],
  ])('%s: the join button reads its label', (_name, busy, label, disabled) => {
    const rig = signedIn();
    rig.state.busy = busy;
    const wrapper = mountIn(rig, RoomPanel);
    expect(button(wrapper, label).attributes('disabled') !== undefined).toBe(disabled);
  });

  it('show the count of the selected room as the list has it now', async () => {
    const rig = signedIn(true, rooms(2));
    rig.state.selectedRoom = { id: 'r0', name: 'Комната 0', members: 2 };
    const panel = mountIn(rig, RoomPanel);
    const bar = mountIn(rig, TopBar);
    expect(bar.find('.room').text()).toBe('Комната 0');
    rig.state.roomList = [{ id: 'r0', name: 'Новое имя', members: 1 }];
    await settle();
    expect(panel.find('.count strong').text()).toBe('1 участник');
    expect(panel.find('.title').text()).toBe('Новое имя');
    expect(bar.find('.room').text()).toBe('Новое имя');
  });

  it('without a selected room the top bar reads "Комната"', () => {
    const rig = signedIn(true, []);
    expect(mountIn(rig, TopBar).find('.room').text()).toBe('Комната');
  });

  it.each([
    [true, true],
    [false, false],
  ])('owner %s sees the invite button: %s; it opens the dialog with an empty code', async (owner, shown) => {
    const rig = signedIn(owner);
    rig.state.generatedCode = 'OLD';
    const wrapper = mountIn(rig, RoomPanel);
    expect(hasButton(wrapper, 'Пригласить друга')).toBe(shown);
    if (!shown) return;
    await button(wrapper, 'Пригласить друга').trigger('click');
    expect(rig.state.inviteDialogOpen).toBe(true);
    expect(rig.state.generatedCode).toBe('');
  });

  it('the join button starts the call and the content switches to the call view at once', async () => {
    const rig = signedIn();
    rig.net.reply(() => new Promise(() => undefined)); // the credentials never come
    const wrapper = mountIn(rig, MainShell);
    await button(wrapper, 'Присоединиться').trigger('click');
    await settle();
    expect(wrapper.find('.call-view').exists()).toBe(true);
    expect(wrapper.find('.hint-bar').exists()).toBe(false);
    expect(wrapper.find('.call-view').text()).toContain('СВЯЗЬ ВОССТАНАВЛИВАЕТСЯ');
    expect(wrapper.find('.status').text()).toBe('Подключаемся…');
  });
});
