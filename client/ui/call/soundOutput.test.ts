// Where the call's sound goes: the audio graph and the views, each where the page lets it.
import { describe, expect, it, vi } from 'vitest';
import { applyOutput } from './callSound';

describe('applyOutput', () => {
  it('routes the graph and every view that can choose; a refusal of one leaves the others', async () => {
    const audio = { setOutput: vi.fn(async () => true) };
    const refusing = { setSinkId: vi.fn(async () => Promise.reject(new Error('NotFoundError'))) };
    const choosing = { setSinkId: vi.fn(async () => undefined) };
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    try {
      await applyOutput(audio, [refusing, {}, choosing], 'headset-1');
    } finally {
      warn.mockRestore();
    }
    expect(audio.setOutput).toHaveBeenCalledWith('headset-1');
    expect(refusing.setSinkId).toHaveBeenCalledWith('headset-1');
    expect(choosing.setSinkId).toHaveBeenCalledWith('headset-1');
  });
});
