// What the global shortcuts do to the microphone of a call. Both go through the mute button's
// own operation, so the button, the state others see and the sent track never disagree.
//
// - The mute key toggles, like a click on the button.
// - The push-to-talk key turns the microphone on while it is held and off when let go. A
//   press of the mute key during the hold decides instead: the microphone then stays as that
//   toggle left it when the push-to-talk key is let go.
//
// Events are applied one after another in the order they came: a release never overtakes the
// press whose microphone switch is still under way.
import type { ShortcutEvent } from '../../host/host';

export interface MicrophoneSwitch {
  /** Whether a call runs; shortcuts do nothing outside one. */
  inCall(): boolean;
  micEnabled(): boolean;
  /** The mute button's operation; a failure is reported by it, not thrown. */
  toggle(): Promise<unknown>;
}

export class ShortcutMute {
  // Push-to-talk holds the microphone: its release turns it off.
  private talkHolds = false;
  private queue: Promise<void> = Promise.resolve();

  constructor(private readonly microphone: MicrophoneSwitch) {}

  /** Applies one event after those before it; resolves once it was applied. */
  handle(event: ShortcutEvent): Promise<void> {
    this.queue = this.queue.then(() => this.apply(event));
    return this.queue;
  }

  private async apply(event: ShortcutEvent): Promise<void> {
    const mic = this.microphone;
    if (event.action === 'mute-toggle') {
      this.talkHolds = false;
      if (mic.inCall()) await mic.toggle();
      return;
    }
    if (event.pressed) {
      if (!mic.inCall()) return;
      this.talkHolds = true;
      if (!mic.micEnabled()) await mic.toggle();
      return;
    }
    const holds = this.talkHolds;
    this.talkHolds = false;
    if (holds && mic.inCall() && mic.micEnabled()) await mic.toggle();
  }
}
