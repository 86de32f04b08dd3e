// @vitest-environment happy-dom
import { enableAutoUnmount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CallSession, ChatLine } from '../../call';
import { button, hasButton, mountIn, rooms, session, settle, uiRig } from '../../testing/ui/uiRig';
import { CHAT_TEXTS, GENERIC_ERROR_TEXT } from '../texts';
import CallView from './CallView.vue';

enableAutoUnmount(afterEach);

let nextId = 0;
function chatLine(text: string, more: Partial<ChatLine> = {}): ChatLine {
  return {
    id: ++nextId,
    senderId: 'a1',
    name: 'Анна',
    own: false,
    time: Date.now(),
    text,
    action: false,
    toMeOnly: false,
    ...more,
  };
}

function inCall(sendChat: (text: string) => void = vi.fn()) {
  const rig = uiRig();
  rig.state.restoring = false;
  rig.state.session = session(true, 'саша');
  rig.state.roomList = rooms(2);
  rig.state.selectedRoom = rig.state.roomList[0] ?? null;
  rig.state.callSession = { id: 'me', sendChat } as unknown as CallSession;
  rig.state.callStatus = 'connected';
  return { rig, wrapper: mountIn(rig, CallView) };
}

describe('the chat button', () => {
  it('shows the unread count until the panel opens, and opens and hides the panel', async () => {
    const { rig, wrapper } = inCall();
    expect(wrapper.find('.chat-panel').exists()).toBe(false);
    expect(wrapper.find('.badge').exists()).toBe(false);
    rig.state.chatUnread = 3;
    await settle();
    expect(wrapper.get('.badge').text()).toBe('3');
    expect(wrapper.get('.badge').attributes('aria-label')).toBe('Непрочитанных сообщений: 3');

    await button(wrapper, CHAT_TEXTS.open).trigger('click');
    expect(wrapper.find('.chat-panel').exists()).toBe(true);
    expect(rig.state.chatUnread).toBe(0);
    expect(wrapper.find('.badge').exists()).toBe(false);
    expect(button(wrapper, CHAT_TEXTS.hide).classes('sharing')).toBe(true);

    await button(wrapper, CHAT_TEXTS.close).trigger('click');
    expect(wrapper.find('.chat-panel').exists()).toBe(false);
    expect(hasButton(wrapper, CHAT_TEXTS.open)).toBe(true);
  });
});

describe('the chat panel', () => {
  it('shows who said what and when, the own lines as "Вы", an unnamed sender as a participant', async () => {
    const { rig, wrapper } = inCall();
    rig.state.chatOpen = true;
    await settle();
    expect(wrapper.get('.lines').text()).toBe(CHAT_TEXTS.empty);
    const at = new Date(2026, 11, 16, 21, 7).getTime();
    rig.state.chatLines = [
      chatLine('привет', { time: at }),
      chatLine('и тебе', { own: true, name: 'саша', senderId: 'me' }),
      chatLine('кто я', { name: null }),
      chatLine('только тебе', { toMeOnly: true }),
    ];
    await settle();
    const lines = wrapper.findAll('.line');
    expect(lines.map((line) => line.get('.name').text())).toEqual(['Анна', 'Вы', 'Участник', 'Анна']);
    expect(lines[0]?.get('.time').text()).toBe('21:07');
    expect(lines[1]?.classes('own')).toBe(true);
    expect(lines[3]?.get('.private').text()).toBe(CHAT_TEXTS.toYouOnly);
    expect(lines.map((line) => line.get('.text').text())).toEqual(['привет', 'и тебе', 'кто я', 'только тебе']);
  });

  it('shows markup as text and makes nothing of it', async () => {
    const { rig, wrapper } = inCall();
    rig.state.chatOpen = true;
    const markup = '<img src=x onerror="window.pwned=1"><b>жирный</b><script>window.pwned=2</script>';
    rig.state.chatLines = [chatLine(markup)];
    await settle();
    const text = wrapper.get('.line .text');
    expect(text.text()).toBe(markup);
    expect(text.findAll('img, b, script, a')).toHaveLength(0);
    expect((window as unknown as { pwned?: number }).pwned).toBeUndefined();
  });

  it('opens a link through the host, never in the window, and says so when the host cannot', async () => {
    const { rig, wrapper } = inCall();
    rig.state.chatOpen = true;
    rig.state.chatLines = [chatLine('глянь https://example.test/a?b=1 потом')];
    await settle();
    const anchor = wrapper.get('.line .text a');
    expect(anchor.text()).toBe('https://example.test/a?b=1');
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    anchor.element.dispatchEvent(click);
    await settle();
    expect(click.defaultPrevented).toBe(true);
    expect(rig.bridge.calls.filter((c) => c.name === 'open_link')).toEqual([
      { name: 'open_link', args: { url: 'https://example.test/a?b=1' } },
    ]);

    rig.bridge.failures.set('open_link', 'xdg-open was not found on PATH');
    await anchor.trigger('click');
    await settle();
    expect(rig.state.noticeText).toBe(CHAT_TEXTS.linkNotOpened);
  });

  it('sends on Enter or the button, keeps a new line on Shift+Enter, and sends nothing blank', async () => {
    const sendChat = vi.fn();
    const { rig, wrapper } = inCall(sendChat);
    rig.state.chatOpen = true;
    await settle();
    const input = wrapper.get('textarea');
    const send = button(wrapper, CHAT_TEXTS.send);
    expect(send.attributes('disabled')).toBeDefined();

    await input.setValue('  привет  ');
    await input.trigger('keydown', { key: 'Enter', shiftKey: true });
    expect(sendChat).not.toHaveBeenCalled();
    await input.trigger('keydown', { key: 'Enter' });
    expect(sendChat.mock.calls).toEqual([['привет']]);
    expect((input.element as HTMLTextAreaElement).value).toBe('');

    await input.setValue('вторая');
    await send.trigger('click');
    expect(sendChat.mock.calls.at(-1)).toEqual(['вторая']);

    await input.setValue('   ');
    await input.trigger('keydown', { key: 'Enter' });
    expect(sendChat).toHaveBeenCalledTimes(2);
  });

  it('keeps what was typed and shows why when the line cannot go out', async () => {
    const { rig, wrapper } = inCall(() => {
      throw new Error('Connection is not open');
    });
    rig.state.chatOpen = true;
    await settle();
    const input = wrapper.get('textarea');
    await input.setValue('алло');
    await input.trigger('keydown', { key: 'Enter' });
    expect((input.element as HTMLTextAreaElement).value).toBe('алло');
    expect(rig.state.errorText).toBe(GENERIC_ERROR_TEXT);

    await input.setValue('я'.repeat(2001));
    await input.trigger('keydown', { key: 'Enter' });
    expect(rig.state.errorText).toBe('Сообщение слишком длинное: не больше 2000 знаков.');
  });
});
