// A tap on what a page plays: put into the page before its own code (openApp's `init`), it
// hangs an analyser beside every audio context's speakers, so the test can read the level
// of the mixed output the person hears. Only the page's own graph is seen (the call's).
export const MIXED_OUTPUT_TAP = `(() => {
  const connect = AudioNode.prototype.connect;
  const taps = [];
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode) {
      let tap = taps.find((t) => t.context === target.context);
      if (!tap) {
        tap = target.context.createAnalyser();
        tap.fftSize = 2048;
        taps.push(tap);
      }
      connect.call(this, tap);
    }
    return connect.call(this, target, ...rest);
  };
  // The highest RMS of the speakers' signal over ms milliseconds, in any running context.
  window.mixedOutputLevel = async (ms) => {
    const samples = new Float32Array(2048);
    let loudest = 0;
    const end = performance.now() + ms;
    while (performance.now() < end) {
      for (const tap of taps) {
        if (tap.context.state !== 'running') continue;
        tap.getFloatTimeDomainData(samples);
        let sum = 0;
        for (const v of samples) sum += v * v;
        loudest = Math.max(loudest, Math.sqrt(sum / samples.length));
      }
      await new Promise((r) => setTimeout(r, 40));
    }
    return loudest;
  };
})();`;
