// Vite bundles worklet.ts (with the queue it imports) as a separate file under assets/ and
// gives its same-origin URL; the page's content policy admits that, unlike data:/blob:.
import workletUrl from './worklet.ts?worker&url';

export const SYSTEM_AUDIO_WORKLET_URL: string = workletUrl;
