// The join and leave chimes: who came and who went, read from successive participant lists,
// and two short soft sounds made in the call's audio graph (no sound file ships).

/**
 * After a (re)connection the server lists everyone already in the group, one by one; those
 * arrivals within this time are the room as it was, not people joining.
 */
export const SETTLE_MS = 2000;

export type ChimeKind = 'join' | 'leave';

export class ChimeTracker {
  private known: Set<string> | null = null;
  private settledAt = 0;

  /** A (re)connection began: the next lists build the room afresh, silently. */
  reset(): void {
    this.known = null;
  }

  /**
   * Takes the current participant ids (the own one left out by the caller) at time `now`
   * and answers the chime to play, if any. Someone arriving wins over someone leaving.
   */
  update(ids: Iterable<string>, now: number): ChimeKind | null {
    const current = new Set(ids);
    if (this.known === null) {
      this.known = current;
      this.settledAt = now + SETTLE_MS;
      return null;
    }
    const joined = [...current].some((id) => !this.known?.has(id));
    const left = [...this.known].some((id) => !current.has(id));
    this.known = current;
    if (now < this.settledAt) return null;
    if (joined) return 'join';
    return left ? 'leave' : null;
  }
}

/** Notes of each chime in Hz: rising for someone coming in, falling for someone going. */
const NOTES: Record<ChimeKind, [number, number]> = { join: [660, 880], leave: [660, 440] };
const NOTE_S = 0.12;
/** Peak gain: soft, well under the voices. */
const PEAK = 0.08;

/** Plays the chime through the context: two sine notes with a short fade in and out each. */
export function playChime(context: BaseAudioContext, kind: ChimeKind): void {
  const start = context.currentTime + 0.02;
  NOTES[kind].forEach((frequency, index) => {
    const at = start + index * NOTE_S;
    const oscillator = context.createOscillator();
    const envelope = context.createGain();
    oscillator.type = 'sine';
    oscillator.frequency.value = frequency;
    envelope.gain.setValueAtTime(0, at);
    envelope.gain.linearRampToValueAtTime(PEAK, at + 0.015);
    envelope.gain.exponentialRampToValueAtTime(0.0001, at + NOTE_S * 1.6);
    oscillator.connect(envelope);
    envelope.connect(context.destination);
    oscillator.start(at);
    oscillator.stop(at + NOTE_S * 1.7);
    oscillator.onended = () => envelope.disconnect();
  });
}
