// Decides from a stream of audio levels whether someone is speaking. Levels are the RMS of
// one analyser window (0..1 of full scale), fed about ten times a second. The level is
// smoothed (exponential average), and two thresholds with a hold time keep the ring from
// flickering between syllables or on a single click.

/** RMS above which a smoothed level counts as speech: about -36 dBFS, a quiet voice. */
export const SPEAKING_ON_LEVEL = 0.016;
/** RMS below which speech may end: about -42 dBFS, above a typical room's noise floor. */
export const SPEAKING_OFF_LEVEL = 0.008;
/** Weight of the newest sample in the average; 0.5 at 10 samples/s settles in ~0.3 s. */
export const SMOOTHING = 0.5;
/** Samples below the off level before speech ends: 4 at 10/s is 0.4 s of quiet. */
export const HOLD_SAMPLES = 4;

export class LevelDetector {
  private smoothed = 0;
  private quietSamples = 0;
  private active = false;

  get speaking(): boolean {
    return this.active;
  }

  get level(): number {
    return this.smoothed;
  }

  /** Takes one level and answers whether the person is speaking now. */
  update(level: number): boolean {
    const sample = Number.isFinite(level) ? Math.min(1, Math.max(0, level)) : 0;
    this.smoothed += SMOOTHING * (sample - this.smoothed);
    if (this.smoothed >= SPEAKING_ON_LEVEL) {
      this.active = true;
      this.quietSamples = 0;
    } else if (this.active && this.smoothed < SPEAKING_OFF_LEVEL) {
      this.quietSamples += 1;
      if (this.quietSamples >= HOLD_SAMPLES) this.active = false;
    } else {
      this.quietSamples = 0;
    }
    return this.active;
  }

  reset(): void {
    this.smoothed = 0;
    this.quietSamples = 0;
    this.active = false;
  }
}

/** RMS of one window of samples in -1..1. */
export function rms(samples: ArrayLike<number>): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) {
    const value = samples[i] ?? 0;
    sum += value * value;
  }
  return Math.sqrt(sum / samples.length);
}
