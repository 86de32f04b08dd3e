// Extra Chromium flags (TAMSELL_BENCH_FLAGS) and environment (TAMSELL_BENCH_ENV, NAME=VALUE
// ...) for the programs a bench starts, to compare the engine's settings without a rebuild.
const flags = process.env.TAMSELL_BENCH_FLAGS ?? '';
const pairs = (process.env.TAMSELL_BENCH_ENV ?? '').split(' ').filter(Boolean);

/** The environment a program is started with. */
export function programEnv() {
  return {
    ...Object.fromEntries(pairs.map((pair) => [pair.slice(0, pair.indexOf('=')), pair.slice(pair.indexOf('=') + 1)])),
    ...(flags ? { QTWEBENGINE_CHROMIUM_FLAGS: `--use-fake-device-for-media-stream ${flags}` } : {}),
  };
}

/** A line naming the settings, or null when there are none. */
export function settingsNote() {
  if (!flags && pairs.length === 0) return null;
  return `the programs' extra Chromium flags: ${flags || '—'}; extra environment: ${pairs.join(' ') || '—'}`;
}
