import { describe, expect, it } from 'vitest';
import type { ShortcutEvent } from '../../host/host';
import { ShortcutMute, type MicrophoneSwitch } from './shortcut-mute';

const toggle: ShortcutEvent = { action: 'mute-toggle' };
const press: ShortcutEvent = { action: 'push-to-talk', pressed: true };
const release: ShortcutEvent = { action: 'push-to-talk', pressed: false };

// A microphone switched like the mute button, whose switches take a turn of the event loop.
class Microphone implements MicrophoneSwitch {
  on: boolean;
  call = true;
  switches = 0;
  constructor(on: boolean) {
    this.on = on;
  }
  inCall = () => this.call;
  micEnabled = () => this.on;
  toggle = async () => {
    await new Promise((resolve) => setTimeout(resolve, 1));
    this.on = !this.on;
    this.switches += 1;
  };
}

async function run(startOn: boolean, events: ShortcutEvent[]): Promise<Microphone> {
  const mic = new Microphone(startOn);
  const shortcuts = new ShortcutMute(mic);
  // All at once, as a burst of host events arrives: the order must still hold.
  await Promise.all(events.map((event) => shortcuts.handle(event)));
  return mic;
}

describe('ShortcutMute', () => {
  it.each([
    ['toggle mutes', true, [toggle], false, 1],
    ['two toggles', true, [toggle, toggle], true, 2],
    ['talk while muted: on while held', false, [press], true, 1],
    ['talk while muted: off when let go', false, [press, release], false, 2],
    ['talk while already on: off when let go', true, [press, release], false, 1],
    ['a release without a press', false, [release], false, 0],
    ['a toggle during the hold keeps its choice (off)', false, [press, toggle, release], false, 2],
    ['a toggle during the hold keeps its choice (on)', false, [press, toggle, toggle, release], true, 3],
    ['holding again after a toggle', false, [press, toggle, release, press, release], false, 4],
  ] as const)('%s', async (_what, startOn, events, endsOn, switches) => {
    const mic = await run(startOn, [...events]);
    expect(mic.on).toBe(endsOn);
    expect(mic.switches).toBe(switches);
  });

  it('does nothing outside a call, and a hold begun outside one does not mute in it', async () => {
    const mic = new Microphone(true);
    mic.call = false;
    const shortcuts = new ShortcutMute(mic);
    await shortcuts.handle(toggle);
    await shortcuts.handle(press);
    mic.call = true;
    await shortcuts.handle(release);
    expect([mic.on, mic.switches]).toEqual([true, 0]);
  });
});
