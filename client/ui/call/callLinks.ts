// The link-quality badges of the call view: a watch on the current call session's peer
// connections, restarted when the session changes, reported into a reactive map by
// participant id (the own link under SELF_SOUND_KEY), and handed to the session, which
// chooses the video layers it receives by them.

import { reactive, watch, type InjectionKey } from 'vue';
import { LinkWatch, type LinkQuality, type LinkState, type StatsSourcesLike } from '../../call';
import type { AppState } from '../state/appState';
import { SELF_SOUND_KEY } from './callSound';

export const callLinksKey: InjectionKey<Map<string, LinkState>> = Symbol('tamsell.callLinks');

function hasStats(session: unknown): session is StatsSourcesLike {
  return typeof (session as Partial<StatsSourcesLike> | null)?.statsSources === 'function';
}

interface LinkSink {
  setLinkQualities(links: ReadonlyMap<string, LinkQuality>): void;
}

function takesLinks(session: unknown): session is LinkSink {
  return typeof (session as Partial<LinkSink> | null)?.setLinkQualities === 'function';
}

/** Starts watching; the answer stops it (the call view calls it when it goes). */
export function watchCallLinks(state: Pick<AppState, 'callSession'>): {
  links: Map<string, LinkState>;
  stop: () => void;
} {
  const links = reactive(new Map<string, LinkState>());
  let current: LinkWatch | null = null;
  const stopWatch = watch(
    () => state.callSession,
    (session) => {
      current?.stop();
      current = null;
      links.clear();
      if (!hasStats(session)) return;
      current = new LinkWatch({
        session,
        ownKey: SELF_SOUND_KEY,
        onLinks: (now) => {
          links.clear();
          for (const [key, link] of now) links.set(key, link);
          // The engine asks a publisher with a poor link for its low layer.
          if (takesLinks(session)) session.setLinkQualities(new Map([...now].map(([key, l]) => [key, l.quality])));
        },
      });
    },
    { immediate: true },
  );
  return {
    links,
    stop: () => {
      stopWatch();
      current?.stop();
      current = null;
    },
  };
}
