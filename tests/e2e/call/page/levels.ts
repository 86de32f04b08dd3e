// Levels of live audio tracks, measured in the page: the mean power (dB) at chosen
// frequencies, averaged over a stretch of time, for several tracks at once so that they
// hear the same moment of the source.

export interface BandLevels {
  /** Mean of the strongest bin near each tone frequency, dB. */
  tone: number;
  /** Mean of the bins around each noise frequency, dB. */
  noise: number;
}

const FFT_SIZE = 8192;

const toDb = (power: number) => 10 * Math.log10(Math.max(power, 1e-20));

export async function bandLevels(
  tracks: Record<string, MediaStreamTrack>,
  toneHz: number[],
  noiseHz: number[],
  ms: number,
): Promise<Record<string, BandLevels>> {
  const context = new AudioContext({ sampleRate: 48000 });
  await context.resume();
  const binOf = (hz: number) => Math.round((hz * FFT_SIZE) / context.sampleRate);
  const meters = Object.entries(tracks).map(([name, track]) => {
    const analyser = context.createAnalyser();
    analyser.fftSize = FFT_SIZE;
    analyser.smoothingTimeConstant = 0;
    context.createMediaStreamSource(new MediaStream([track])).connect(analyser);
    return { name, analyser, power: new Float64Array(FFT_SIZE / 2), frame: new Float32Array(FFT_SIZE / 2) };
  });
  let snapshots = 0;
  const end = performance.now() + ms;
  while (performance.now() < end) {
    await new Promise((resolve) => setTimeout(resolve, 60));
    for (const meter of meters) {
      meter.analyser.getFloatFrequencyData(meter.frame);
      meter.frame.forEach((db, bin) => (meter.power[bin] = (meter.power[bin] ?? 0) + 10 ** (db / 10)));
    }
    snapshots += 1;
  }
  await context.close();
  const result: Record<string, BandLevels> = {};
  for (const { name, power } of meters) {
    const at = (bin: number) => (power[bin] ?? 0) / snapshots;
    const peak = (hz: number) => Math.max(...[-2, -1, 0, 1, 2].map((d) => at(binOf(hz) + d)));
    const around = (hz: number) => [-4, -3, -2, -1, 0, 1, 2, 3, 4].reduce((sum, d) => sum + at(binOf(hz) + d), 0) / 9;
    result[name] = {
      tone: toDb(toneHz.reduce((sum, hz) => sum + peak(hz), 0) / toneHz.length),
      noise: toDb(noiseHz.reduce((sum, hz) => sum + around(hz), 0) / noiseHz.length),
    };
  }
  return result;
}
