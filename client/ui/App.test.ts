// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { enableAutoUnmount } from '@vue/test-utils';
import { heldReply, jsonReply } from '../testing/service/fakeFetch';
import App from './App.vue';
import { RESTORE_LATER_TEXT, SESSION_REFUSED_TEXT } from './texts';
import { button, mountIn, rooms, session, settle, uiRig } from '../testing/ui/uiRig';

enableAutoUnmount(afterEach);

function mountApp(rig: ReturnType<typeof uiRig>) {
  return mountIn(rig, App, { context: rig.context });
}

describe('the application view', () => {
  it('shows the loading screen until the host answers, then the sign-in screen without any request', async () => {
    const rig = uiRig();
    const wrapper = mountApp(rig);
    expect(wrapper.text()).toContain('Открываем Tamsell…');
    await settle();
    expect(wrapper.text()).toContain('Вместе, где бывы ни были.');
    expect(rig.net.requests).toHaveLength(0);
    // The name field has the focus and the limits of the form.
    const name = wrapper.find('input[name="name"]');
    expect(document.activeElement).toBe(name.element);
    expect(name.attributes()).toMatchObject({ maxlength: '40', autocomplete: 'nickname', required: '' });
    expect(wrapper.find('input[name="code"]').attributes('maxlength')).toBeUndefined();
  });

  it.each([
    ['a refresh the service refuses', jsonReply(401, { error: 'expired' }), SESSION_REFUSED_TEXT],
    ['an unreachable service', new TypeError('Failed to fetch'), RESTORE_LATER_TEXT],
  ])('with a saved token and %s: the sign-in screen says why', async (_name, reply, text) => {
    const rig = uiRig({ saved: 'saved-token' });
    rig.net.reply(reply);
    const wrapper = mountApp(rig);
    await settle();
    expect(wrapper.find('input[name="code"]').exists()).toBe(true);
    expect(wrapper.get('.error-line').text()).toBe(text);
  });

  it('restores a saved sign-in silently and shows the shell with the rooms', async () => {
    const rig = uiRig({ saved: 'saved-token' });
    rig.net.reply(jsonReply(200, session(false, 'Аня')), jsonReply(200, { rooms: rooms(3) }));
    const wrapper = mountApp(rig);
    await settle();
    expect(wrapper.text()).toContain('ВАШИ КОМНАТЫ');
    expect(wrapper.find('.profile').text()).toContain('Аня');
    expect(wrapper.find('.profile').text()).toContain('Участник');
    expect(rig.bridge.commandNames()).toEqual([
      'load_saved_session',
      'set_shortcuts',
      'save_session',
      'set_call_active',
    ]);
    expect(rig.bridge.calls.at(-1)?.args).toEqual({ active: false });
  });

  it('signs in with what was typed: busy while it runs, then the shell; the join button waits for the rooms', async () => {
    const rig = uiRig();
    const wrapper = mountApp(rig);
    await settle();
    await wrapper.find('input[name="name"]').setValue(' Саша ');
    await wrapper.find('input[name="code"]').setValue(' TAM-1 ');
    const activation = heldReply();
    const roomsLoad = heldReply();
    rig.net.reply(activation.reply, roomsLoad.reply);
    await wrapper.find('form').trigger('submit');
    const submit = wrapper.find('button[type="submit"]');
    expect(submit.text()).toBe('Подключаем…');
    expect(submit.attributes('disabled')).toBeDefined();
    activation.release(jsonReply(200, session(true, 'Саша')));
    await settle();
    expect(rig.net.bodies()[0]).toEqual({ code: 'TAM-1', name: 'Саша' });
    // The rooms load holds the shared busy flag: the join button says so.
    expect(button(wrapper, 'Подключаем…').attributes('disabled')).toBeDefined();
    roomsLoad.release(jsonReply(200, { rooms: rooms(2) }));
    await settle();
    expect(button(wrapper, 'Присоединиться').attributes('disabled')).toBeUndefined();
  });

  it("a refused code shows the service's text under the form and keeps both fields", async () => {
    const rig = uiRig();
    const wrapper = mountApp(rig);
    await settle();
    await wrapper.find('input[name="name"]').setValue('Саша');
    await wrapper.find('input[name="code"]').setValue('TAM-BAD');
    rig.net.reply(jsonReply(400, { error: 'Приглашение не найдено' }));
    await wrapper.find('form').trigger('submit');
    await settle();
    expect(wrapper.find('.error-line').text()).toBe('Приглашение не найдено');
    expect((wrapper.find('input[name="name"]').element as HTMLInputElement).value).toBe('Саша');
    expect((wrapper.find('input[name="code"]').element as HTMLInputElement).value).toBe('TAM-BAD');
    expect(wrapper.find('button[type="submit"]').text()).toBe('Войти в Tamsell →');
  });

  it('signing out returns to an empty sign-in form', async () => {
    const rig = uiRig({ saved: 'saved-token' });
    rig.net.reply(jsonReply(200, session()), jsonReply(200, { rooms: rooms(1) }), jsonReply(204));
    const wrapper = mountApp(rig);
    await settle();
    rig.state.nameInput = 'старое';
    await button(wrapper, 'Выйти из аккаунта').trigger('click');
    await settle();
    expect(wrapper.find('input[name="name"]').exists()).toBe(true);
    expect(rig.state.nameInput).toBe('');
    expect(rig.bridge.saved).toBeNull();
  });
});
