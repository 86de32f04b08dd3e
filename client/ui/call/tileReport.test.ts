// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { defineComponent, h, ref, shallowRef } from 'vue';
import { measureTile, useTileReport } from './tileReport';

function view(size: { cw: number; ch: number; vw?: number; vh?: number } | null): HTMLVideoElement | null {
  if (size === null) return null;
  const element = document.createElement('video');
  Object.defineProperty(element, 'clientWidth', { value: size.cw });
  Object.defineProperty(element, 'clientHeight', { value: size.ch });
  Object.defineProperty(element, 'videoWidth', { value: size.vw ?? 0 });
  Object.defineProperty(element, 'videoHeight', { value: size.vh ?? 0 });
  return element;
}

describe('measureTile', () => {
  it.each([
    { case: 'no view', v: null, scale: 1, want: { tile: null } },
    { case: 'a hidden view', v: { cw: 0, ch: 0, vw: 640, vh: 360 }, scale: 2, want: { tile: null } },
    {
      case: 'no frame yet',
      v: { cw: 300, ch: 200 },
      scale: 1,
      want: { tile: { width: 300, height: 200 }, frame: null },
    },
    {
      case: 'device pixels on a 1.5× screen',
      v: { cw: 301, ch: 169, vw: 640, vh: 360 },
      scale: 1.5,
      want: { tile: { width: 452, height: 254 }, frame: { width: 640, height: 360 } },
    },
  ])('$case', ({ v, scale, want }) => {
    expect(measureTile(view(v), scale)).toEqual(want);
  });
});

describe('useTileReport', () => {
  it('reports the tile under its key, moves it with the key, and reports none at unmount', async () => {
    const session = { setVideoTile: vi.fn() };
    const key = ref<string | null>('bob:camera');
    const element = shallowRef<HTMLVideoElement | null>(view({ cw: 320, ch: 180 }));
    const Card = defineComponent({
      setup() {
        useTileReport(
          element,
          () => key.value,
          () => session,
        );
        return () => h('div');
      },
    });
    const wrapper = mount(Card);
    expect(session.setVideoTile).toHaveBeenLastCalledWith('bob:camera', {
      tile: { width: 320, height: 180 },
      frame: null,
    });
    key.value = 'eve:camera';
    await wrapper.vm.$nextTick();
    expect(session.setVideoTile).toHaveBeenCalledWith('bob:camera', { tile: null });
    expect(session.setVideoTile).toHaveBeenLastCalledWith(
      'eve:camera',
      expect.objectContaining({ tile: expect.anything() }),
    );
    wrapper.unmount();
    expect(session.setVideoTile).toHaveBeenLastCalledWith('eve:camera', { tile: null });
  });
});
