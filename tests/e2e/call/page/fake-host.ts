// The desktop host as a test stands it in: windows_version answers what the test set, the
// sound bridge answers the expected format and feeds a quiet tone while it "captures".

export interface FakeHostLog {
  invoked: string[];
}

export function installFakeHost(windowsVersion: { major: number; build: number }): FakeHostLog {
  const log: FakeHostLog = { invoked: [] };
  const listeners = new Map<string, Set<(event: { event: string; payload: unknown }) => void>>();
  let feeder: ReturnType<typeof setInterval> | null = null;
  const emit = (name: string, payload: unknown) => {
    for (const handler of listeners.get(name) ?? []) handler({ event: name, payload });
  };
  window.tamsellHost = {
    async invoke(name: string) {
      log.invoked.push(name);
      switch (name) {
        case 'windows_version':
          return windowsVersion;
        case 'start_wasapi_capture':
          if (feeder) throw 'Захват системного звука уже работает.';
          // 1024 stereo frames of a 441 Hz square wave every 23 ms, as the bridge sends.
          feeder = setInterval(() => {
            const bytes: number[] = [];
            for (let i = 0; i < 1024; i += 1) {
              const value = (i % 100 < 50 ? 3000 : -3000) & 0xffff;
              bytes.push(value & 0xff, value >> 8, value & 0xff, value >> 8);
            }
            emit('system-audio-frame', bytes);
          }, 23);
          return { sample_rate: 44100, channels: 2, bits_per_sample: 16 };
        case 'stop_wasapi_capture':
          if (feeder) clearInterval(feeder);
          feeder = null;
          return null;
        default:
          return null;
      }
    },
    async listen(name, handler) {
      const set = listeners.get(name) ?? new Set();
      listeners.set(name, set);
      set.add(handler);
      return () => set.delete(handler);
    },
  };
  return log;
}
