// @vitest-environment happy-dom
// A dialog's failure shows inside the dialog, next to what caused it, and never in the banner
// that the dialog's backdrop hides.
import { enableAutoUnmount, type VueWrapper } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CallSession } from '../../call';
import { FakeMediaStream, FakeTrack } from '../../testing/call/fake-media';
import { jsonReply } from '../../testing/service/fakeFetch';
import MainShell from '../screens/MainShell.vue';
import { COPY_FAILED_TEXT } from '../state/roomFlows';
import { COPIED_NOTICE_TEXT } from '../state/viewActions';
import {
  button,
  joinFirstRoom,
  mountIn,
  rooms,
  session,
  settle,
  uiRig,
  type UiRig,
  type UiRigOptions,
} from '../../testing/ui/uiRig';
import { CALL_TEXTS } from '../texts';

enableAutoUnmount(afterEach);

function shell(options: UiRigOptions = {}) {
  const rig = uiRig(options);
  rig.state.restoring = false;
  rig.state.session = session(true);
  rig.state.roomList = rooms(2, 1);
  rig.state.selectedRoom = rig.state.roomList[0] ?? null;
  return { rig, wrapper: mountIn(rig, MainShell) };
}

const dialog = (wrapper: VueWrapper) => wrapper.get('[role="dialog"]');

interface FailureCase {
  /** Opens the dialog and readies the failing answer. */
  open(rig: UiRig, wrapper: VueWrapper): Promise<void> | void;
  /** What the person does that fails. */
  act(wrapper: VueWrapper): Promise<unknown>;
  text: string;
  /** The control the failure must stand right after. */
  beside: string;
}

const cases: [string, FailureCase][] = [
  [
    'a refused room name, under the name field',
    {
      open(rig) {
        rig.state.createRoomOpen = true;
        rig.state.newRoomName = 'Кухня';
        rig.net.reply(jsonReply(409, { error: 'Такая комната уже есть' }));
      },
      act: (wrapper) => dialog(wrapper).get('form').trigger('submit'),
      text: 'Такая комната уже есть',
      beside: 'input[maxlength="50"]',
    },
  ],
  [
    'a wrong invitation code, under the code field',
    {
      open(rig) {
        rig.state.joinByCodeOpen = true;
        rig.state.joinCodeInput = 'TAM-2';
        rig.net.reply(jsonReply(404, { error: 'Код не найден' }));
      },
      act: (wrapper) => dialog(wrapper).get('form').trigger('submit'),
      text: 'Код не найден',
      beside: 'input[placeholder="TAM-XXXX-XXXX-XXXX"]',
    },
  ],
  [
    'a redeemed code whose room list then fails, under the code field',
    {
      open(rig) {
        rig.state.joinByCodeOpen = true;
        rig.state.joinCodeInput = 'TAM-3';
        rig.net.reply(jsonReply(200, { roomId: 'r1' }), jsonReply(500, { error: 'Сбой' }));
      },
      act: (wrapper) => dialog(wrapper).get('form').trigger('submit'),
      text: 'Сбой',
      beside: 'input[placeholder="TAM-XXXX-XXXX-XXXX"]',
    },
  ],
  [
    'a refused invitation, under its button',
    {
      open(rig) {
        rig.state.inviteDialogOpen = true;
        rig.net.reply(jsonReply(403, { error: 'Нет прав' }));
      },
      act: (wrapper) => button(wrapper, 'Создать приглашение').trigger('click'),
      text: 'Нет прав',
      beside: '.create',
    },
  ],
  [
    'a refused copy, under the code and its copy button',
    {
      open(rig) {
        rig.state.inviteDialogOpen = true;
        rig.state.generatedCode = 'TAM-COPY';
      },
      act: (wrapper) => button(wrapper, 'Скопировать').trigger('click'),
      text: COPY_FAILED_TEXT,
      beside: '.code-box',
    },
  ],
  [
    'a refused revocation of a member, under the members heading',
    {
      open(rig) {
        rig.state.inviteDialogOpen = true;
        rig.state.memberList = [{ id: 'u2', name: 'аня', owner: false }];
        rig.net.reply(jsonReply(403, { error: 'Нет прав' }));
      },
      act: (wrapper) => button(wrapper, 'Отозвать доступ').trigger('click'),
      text: 'Нет прав',
      beside: 'h3',
    },
  ],
  [
    'a camera that cannot be switched to during a call, under the camera picker',
    {
      open(rig) {
        rig.state.callSession = {} as CallSession;
        rig.state.localStream = new FakeMediaStream([new FakeTrack('video')]) as unknown as MediaStream;
        rig.state.devices = [{ deviceId: 'c2', label: 'Камера USB', kind: 'videoinput' }];
        rig.state.devicesDialogOpen = true;
        rig.mediaDevices.getUserMedia.mockRejectedValueOnce(
          new DOMException('Could not start video source', 'NotReadableError'),
        );
      },
      act: (wrapper) => dialog(wrapper).findAll('select')[1]!.setValue('c2'),
      text: 'Не удалось переключить камеру: Камера занята другой программой или не запускается.',
      beside: 'select',
    },
  ],
];

describe("a dialog's failure", () => {
  it.each(cases)('%s', async (_name, { open, act, text, beside }) => {
    const { rig, wrapper } = shell({ clipboardFails: true });
    await open(rig, wrapper);
    await settle();
    await act(wrapper);
    await settle();
    const errors = dialog(wrapper).findAll('.field-error');
    expect(errors).toHaveLength(1);
    expect(errors[0]!.text()).toBe(text);
    expect(errors[0]!.element.previousElementSibling?.matches(beside)).toBe(true);
    expect(errors[0]!.attributes('role')).toBe('alert');
    // The banner behind the backdrop stays empty; the dialog stays open.
    expect(wrapper.find('.error-banner').exists()).toBe(false);
    expect(rig.state.errorText).toBe('');
    expect(wrapper.find('[role="dialog"]').exists()).toBe(true);
  });

  it('is gone when the dialog closes and opens again, and when the next try begins', async () => {
    const { rig, wrapper } = shell();
    rig.state.joinByCodeOpen = true;
    rig.state.joinCodeInput = 'TAM-4';
    await settle();
    const submit = async () => {
      await dialog(wrapper).get('form').trigger('submit');
      await settle();
    };
    rig.net.reply(jsonReply(404, { error: 'Код не найден' }));
    await submit();
    expect(dialog(wrapper).get('.field-error').text()).toBe('Код не найден');
    expect(dialog(wrapper).get('input').attributes('aria-invalid')).toBe('true');
    await button(wrapper, 'Отмена').trigger('click');
    expect(rig.state.dialogErrorText).toBe('');
    rig.state.joinByCodeOpen = true;
    await settle();
    expect(dialog(wrapper).find('.field-error').exists()).toBe(false);
    // A second try that succeeds leaves no failure behind.
    rig.net.reply(jsonReply(404, { error: 'Код не найден' }));
    await submit();
    rig.net.reply(jsonReply(200, { roomId: 'r1' }), jsonReply(200, { rooms: rooms(2, 1) }));
    await dialog(wrapper).get('form').trigger('submit');
    expect(rig.state.dialogErrorText).toBe('');
    await settle();
    expect(wrapper.find('[role="dialog"]').exists()).toBe(false);
  });

  it('a failure the dialog did not start (its lists failing to load) shows under its description', async () => {
    const { rig, wrapper } = shell();
    rig.state.inviteDialogOpen = true;
    await settle();
    rig.state.dialogErrorText = 'Не удалось загрузить приглашения.';
    await settle();
    const error = dialog(wrapper).get('.field-error');
    expect(error.text()).toBe('Не удалось загрузить приглашения.');
    expect(error.element.previousElementSibling?.matches('.description')).toBe(true);
  });

  it('a copy that works says so in a short notice', async () => {
    const { rig, wrapper } = shell();
    // Through the screens' notices, which take it away again after a few seconds.
    const shown = vi.spyOn(rig.context.notices, 'show');
    rig.state.inviteDialogOpen = true;
    rig.state.generatedCode = 'TAM-OK';
    await settle();
    await button(wrapper, 'Скопировать').trigger('click');
    await settle();
    expect(rig.copied).toEqual(['TAM-OK']);
    expect(rig.state.noticeText).toBe(COPIED_NOTICE_TEXT);
    expect(shown).toHaveBeenCalledWith(COPIED_NOTICE_TEXT);
    expect(dialog(wrapper).find('.field-error').exists()).toBe(false);
  });
});

describe('why a call ended, with a dialog open', () => {
  const dialogs: [string, (rig: UiRig) => void][] = [
    ['the device dialog', (rig) => (rig.state.devicesDialogOpen = true)],
    ['the invitation dialog', (rig) => (rig.state.inviteDialogOpen = true)],
    ['the new room dialog', (rig) => (rig.state.createRoomOpen = true)],
    ['the join-by-code dialog', (rig) => (rig.state.joinByCodeOpen = true)],
  ];

  it.each(dialogs)('shows inside %s, over the backdrop that hides the banner', async (_name, open) => {
    const { rig, wrapper } = shell();
    rig.net.reply(jsonReply(200, { group: 'g', username: 'Саша', websocketUrl: 'wss://x/ws', iceServers: [] }));
    const conn = await joinFirstRoom(rig);
    await settle();
    open(rig);
    await settle();
    conn?.userMessage('kicked', 'хватит');
    await settle();
    const alert = dialog(wrapper).get('.banner-message');
    expect(alert.text()).toBe(CALL_TEXTS.kicked);
    expect(alert.attributes('role')).toBe('alert');
    // Dismissed in the banner, it goes from the dialog too.
    rig.state.errorText = '';
    await settle();
    expect(dialog(wrapper).find('.banner-message').exists()).toBe(false);
  });

  it('a message the banner held before the dialog opened stays in the banner', async () => {
    const { rig, wrapper } = shell();
    rig.state.errorText = CALL_TEXTS.kicked;
    rig.state.devicesDialogOpen = true;
    await settle();
    expect(dialog(wrapper).find('.banner-message').exists()).toBe(false);
  });
});
