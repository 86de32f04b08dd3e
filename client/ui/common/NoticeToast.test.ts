// @vitest-environment happy-dom
import { enableAutoUnmount } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import type { CallSession, CallStatus } from '../../call';
import MainShell from '../screens/MainShell.vue';
import { mountIn, rooms, session, settle, uiRig } from '../../testing/ui/uiRig';

enableAutoUnmount(afterEach);

describe('a notice', () => {
  it.each([
    ['over the room panel', 'ended'],
    ['over the call view', 'connected'],
  ] as [string, CallStatus][])(
    'shows %s while the store holds it, apart from the error banner',
    async (_name, status) => {
      const rig = uiRig();
      rig.state.restoring = false;
      rig.state.session = session(true);
      rig.state.roomList = rooms(1);
      rig.state.selectedRoom = rig.state.roomList[0] ?? null;
      rig.state.callSession = status === 'ended' ? null : ({ id: 'me' } as unknown as CallSession);
      rig.state.callStatus = status;
      const wrapper = mountIn(rig, MainShell);
      const region = wrapper.get('[role="status"]');
      expect(region.find('.notice').exists()).toBe(false);
      rig.state.noticeText = 'Камера не найдена. Звонок идёт без неё.';
      rig.state.errorText = 'Сбой';
      await settle();
      expect(region.get('.notice').text()).toBe('Камера не найдена. Звонок идёт без неё.');
      expect(wrapper.get('.error-banner').text()).toBe('Сбой');
      rig.state.noticeText = '';
      await settle();
      expect(region.find('.notice').exists()).toBe(false);
      expect(wrapper.find('.error-banner').exists()).toBe(true);
    },
  );
});
