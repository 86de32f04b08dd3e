// Media elements of the call view that play sound themselves (where the page has no Web Audio,
// or the graph is held back) send it to the sound output chosen in the device dialog.

import { watch, type Ref } from 'vue';

interface SinkElement {
  setSinkId(deviceId: string): Promise<void>;
}

function hasSink(element: object): element is SinkElement {
  return typeof (element as Partial<SinkElement>).setSinkId === 'function';
}

/**
 * Keeps the element's output on the chosen device ("" is the system's default) while it
 * lives. A device that went away, or a page that refuses the choice, leaves the sound where
 * it was: the call goes on audible rather than silent.
 */
export function followSoundOutput(view: Ref<HTMLMediaElement | null>, deviceId: () => string): void {
  watch(
    [view, deviceId],
    ([element, id]) => {
      if (element === null || !hasSink(element)) return;
      element.setSinkId(id).catch(() => undefined);
    },
    { immediate: true, flush: 'post' },
  );
}
