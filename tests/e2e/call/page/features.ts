// The call's extra features, started and stopped one by one on this page for
// bench/features-bench.mjs: the call's audio graph (every remote person played through their
// gain, levels measured ten times a second, the own microphone measured) and the link watch.
// Noise suppression is the product's own switch (setNoiseSuppression).
import { CallAudio, LinkWatch, type CallSession } from '../../../../client/call';
import type { Participant } from '../../../../client/call';

export class PageFeatures {
  private audio: CallAudio | null = null;
  private readonly views: HTMLAudioElement[] = [];
  private links: LinkWatch | null = null;

  constructor(
    private readonly session: () => CallSession | null,
    private readonly participants: () => Participant[],
    private readonly microphone: () => MediaStream | null,
  ) {}

  set(feature: 'audio' | 'links', on: boolean): void {
    if (feature === 'audio') this.setAudio(on);
    else this.setLinks(on);
  }

  private setAudio(on: boolean): void {
    this.audio?.close();
    this.audio = null;
    for (const view of this.views.splice(0)) view.srcObject = null;
    if (!on) return;
    const audio = new CallAudio();
    for (const person of this.participants()) {
      if (!person.stream) continue;
      // Chromium feeds received WebRTC sound into a graph only while an element plays it.
      const view = new Audio();
      view.muted = true;
      view.srcObject = person.stream;
      void view.play().catch(() => undefined);
      this.views.push(view);
      audio.play(person.id, person.stream, 100);
    }
    audio.listen('', this.microphone());
    this.audio = audio;
  }

  private setLinks(on: boolean): void {
    this.links?.stop();
    this.links = null;
    const session = this.session();
    if (on && session) this.links = new LinkWatch({ session, ownKey: '', onLinks: () => undefined });
  }
}
