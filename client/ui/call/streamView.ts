// The media element of a card lets go of its stream when the card goes. The browser may keep
// an element of a call view that is gone (the node last pressed, "Выйти" itself), and with it
// the view's component tree: a stream still set on a video there would keep its tracks, its
// decoder and the frames it holds alive after the call.

import { onBeforeUnmount, type Ref } from 'vue';

export function releaseStreamOnUnmount(view: Ref<HTMLMediaElement | null>): void {
  onBeforeUnmount(() => {
    if (view.value) view.value.srcObject = null;
  });
}
