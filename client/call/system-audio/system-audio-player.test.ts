import { describe, expect, it, vi } from 'vitest';
import { FakeHostBridge } from '../../testing/host/fakeHostBridge';
import { HostClient } from '../../host/host';
import {
  startSystemAudio,
  UNSUPPORTED_FORMAT_TEXT,
  type PlayerContext,
  type PlayerWorkletNode,
} from './system-audio-player';

/** Records every step of the audio graph and the host in one ordered journal. */
function fixture(options: { format?: unknown; startFailure?: string; addModuleFailure?: Error } = {}) {
  const journal: string[] = [];
  const track = { kind: 'audio', stop: vi.fn(() => journal.push('track.stop')) };
  const stream = { getTracks: () => [track] } as unknown as MediaStream;
  const posted: { message: { samples: Float32Array; channels: number }; transfer: Transferable[] }[] = [];
  const node: PlayerWorkletNode = {
    port: {
      postMessage: (message, transfer) => posted.push({ message: message as never, transfer }),
      close: () => journal.push('port.close'),
    },
    connect: () => journal.push('node.connect'),
    disconnect: () => journal.push('node.disconnect'),
  };
  const contexts: PlayerContext[] = [];
  const createContext = (): PlayerContext => {
    const context: PlayerContext = {
      audioWorklet: {
        addModule: async (url) => {
          journal.push(`addModule ${url}`);
          if (options.addModuleFailure) throw options.addModuleFailure;
        },
      },
      resume: async () => void journal.push('resume'),
      createMediaStreamDestination: () => ({ stream }),
      close: async () => {
        journal.push('context.close');
        throw new Error('already closed');
      },
    };
    contexts.push(context);
    return context;
  };
  const bridge = new FakeHostBridge({ journal, ...('format' in options ? { captureFormat: options.format } : {}) });
  if (options.startFailure) bridge.failures.set('start_wasapi_capture', options.startFailure);
  bridge.failures.set('stop_wasapi_capture', 'ignored');
  const host = new HostClient(bridge);
  const deps = { host, workletUrl: '/assets/worklet-x.js', createContext, createWorkletNode: () => node };
  return {
    journal,
    bridge,
    deps,
    posted,
    stream,
    contexts,
    emit: (payload: unknown) => bridge.emit('system-audio-frame', payload),
  };
}

const TEARDOWN = [
  'unlisten system-audio-frame',
  'port.close',
  'node.disconnect',
  'track.stop',
  'stop_wasapi_capture',
  'context.close',
];

describe('startSystemAudio', () => {
  it('subscribes before starting the capture and answers the destination stream', async () => {
    const f = fixture();
    const handle = await startSystemAudio(f.deps);
    expect(handle.stream).toBe(f.stream);
    expect(f.journal).toEqual([
      'addModule /assets/worklet-x.js',
      'resume',
      'node.connect',
      'listen system-audio-frame',
      'start_wasapi_capture',
    ]);
  });

  it('posts each decoded event with its buffer transferred and ignores tiny ones', async () => {
    const f = fixture();
    await startSystemAudio(f.deps);
    f.emit([0x00, 0x80, 0xff, 0x7f]);
    f.emit([0x01, 0x02]);
    f.emit('not bytes');
    expect(f.posted).toHaveLength(1);
    const [{ message, transfer }] = f.posted as [(typeof f.posted)[0]];
    expect(message.channels).toBe(2);
    expect(Array.from(message.samples)).toEqual([-1, 32767 / 32768]);
    expect(transfer).toEqual([message.samples.buffer]);
  });

  it('stops in order, once, and no event reaches the decoder afterwards', async () => {
    const f = fixture();
    const handle = await startSystemAudio(f.deps);
    f.journal.length = 0;
    await handle.stop();
    await handle.stop();
    expect(f.journal).toEqual(TEARDOWN);
    f.emit([0, 0, 0, 0]);
    expect(f.posted).toHaveLength(0);
  });

  it.each([
    {
      name: 'a format other than 44100/2/16',
      options: { format: { sample_rate: 48000, channels: 2, bits_per_sample: 16 } },
      failure: UNSUPPORTED_FORMAT_TEXT,
    },
    {
      name: 'a mono format',
      options: { format: { sample_rate: 44100, channels: 1, bits_per_sample: 16 } },
      failure: UNSUPPORTED_FORMAT_TEXT,
    },
    { name: 'a null answer', options: { format: null }, failure: UNSUPPORTED_FORMAT_TEXT },
    {
      name: 'the host refusing the start',
      options: { startFailure: 'Захват системного звука уже работает.' },
      failure: 'Захват системного звука уже работает.',
    },
  ])('cleans up fully and passes on $name', async ({ options, failure }) => {
    const f = fixture(options as never);
    const outcome = await startSystemAudio(f.deps).catch((e: unknown) => e);
    expect(outcome instanceof Error ? outcome.message : outcome).toBe(failure);
    expect(f.journal.slice(-TEARDOWN.length)).toEqual(TEARDOWN);
  });

  it('cleans up what was made when the worklet module cannot be loaded', async () => {
    const refused = new Error('refused by the content policy');
    const f = fixture({ addModuleFailure: refused });
    await expect(startSystemAudio(f.deps)).rejects.toBe(refused);
    expect(f.journal).toEqual(['addModule /assets/worklet-x.js', 'stop_wasapi_capture', 'context.close']);
  });

  it('builds a fresh context and a fresh host capture for the next start', async () => {
    const f = fixture();
    f.bridge.failures.delete('stop_wasapi_capture');
    await (await startSystemAudio(f.deps)).stop();
    await startSystemAudio(f.deps);
    expect(f.contexts).toHaveLength(2);
    expect(f.journal.filter((s) => s === 'start_wasapi_capture')).toHaveLength(2);
  });
});
