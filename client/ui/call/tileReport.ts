// Tells the call session how large each remote video's tile is in device pixels, and what
// frame it plays, so that the engine asks the server for the layer that fits
// (client/call/video). A view that is hidden or gone reports no tile.
import { onBeforeUnmount, watch, type Ref } from 'vue';
import type { TileReport } from '../../call';

interface TileSink {
  setVideoTile(key: string, report: TileReport): void;
}

function hasTiles(session: unknown): session is TileSink {
  return typeof (session as Partial<TileSink> | null)?.setVideoTile === 'function';
}

export function measureTile(view: HTMLVideoElement | null, scale: number): TileReport {
  if (view === null || view.clientWidth === 0 || view.clientHeight === 0) return { tile: null };
  const frame = view.videoWidth > 0 ? { width: view.videoWidth, height: view.videoHeight } : null;
  return {
    tile: { width: Math.round(view.clientWidth * scale), height: Math.round(view.clientHeight * scale) },
    frame,
  };
}

/** Reports the view's tile under key() while the view exists; key null: nothing to report. */
export function useTileReport(
  view: Ref<HTMLVideoElement | null>,
  key: () => string | null,
  session: () => unknown,
): void {
  let observer: ResizeObserver | null = null;
  let reported: { key: string; sink: TileSink } | null = null;
  const report = () => {
    const sink = session();
    const k = key();
    if (!hasTiles(sink) || k === null) return;
    if (reported && (reported.key !== k || reported.sink !== sink))
      reported.sink.setVideoTile(reported.key, { tile: null });
    reported = { key: k, sink };
    sink.setVideoTile(k, measureTile(view.value, globalThis.devicePixelRatio || 1));
  };
  const stop = watch(
    [view, key, session],
    ([element], [old]) => {
      if (old && old !== element) old.removeEventListener('resize', report);
      observer?.disconnect();
      observer = null;
      if (element) {
        // The frame size changes (a new layer arrives) without the tile moving.
        element.addEventListener('resize', report);
        if (typeof ResizeObserver === 'function') {
          observer = new ResizeObserver(report);
          observer.observe(element);
        }
      }
      report();
    },
    { flush: 'post', immediate: true },
  );
  onBeforeUnmount(() => {
    stop();
    observer?.disconnect();
    view.value?.removeEventListener('resize', report);
    reported?.sink.setVideoTile(reported.key, { tile: null });
    reported = null;
  });
}
