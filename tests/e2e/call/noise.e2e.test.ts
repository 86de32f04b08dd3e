// Noise suppression on the fake microphone: Chromium plays a WAV made here with sox (a
// voice-like tone under white noise) as the microphone; the page measures the captured
// track and the track the call sends, over the same stretch of time, with the filter on
// and off.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../harness/browser.mjs';
import { soundFile } from '../harness/sound-files.mjs';
import { CallClient, until } from './client';
import { membersOfOneRoom, type Tokens } from './service';
import { ownerCode } from './stack-control';

// The sawtooth's first harmonics.
const TONE_HZ = [200, 400, 600, 800];
// Half-way between harmonics, where only the noise is.
const NOISE_HZ = [3100, 5100, 7100, 9100];
const MEASURE_MS = 2500;

type Levels = Record<'capture' | 'sent', { tone: number; noise: number }>;

describe('noise suppression on the fake microphone', () => {
  let dir = '';
  let browser: Browser;
  let client: CallClient;
  let members: Tokens[] = [];
  let roomId = '';
  const messages: string[] = [];

  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), 'tamsell-noise-'));
    ({ roomId, members } = await membersOfOneRoom(ownerCode(), ['Галя']));
    browser = await launchChromium({
      args: [
        '--use-fake-ui-for-media-stream',
        `--use-file-for-fake-audio-capture=${soundFile(dir, 'tone-and-noise')}`,
        // The test's calls are not clicks; the audio contexts must run all the same.
        '--autoplay-policy=no-user-gesture-required',
      ],
    });
    client = await CallClient.open(browser, 'galya', messages);
  });

  afterAll(async () => {
    await client?.call('leave').catch(() => undefined);
    await browser?.close();
    rmSync(dir, { recursive: true, force: true });
    if (messages.length) console.log(messages.slice(-40).join('\n'));
  });

  const levels = () => client.call<Levels>('microphoneLevels', TONE_HZ, NOISE_HZ, MEASURE_MS);

  it('on: the sent noise floor is far below the capture and the tone stays; off: the capture is sent', async () => {
    await client.call('join', members[0], roomId);
    // Connected, and the camera stream offered: the join's own offer may follow the status.
    const connected = await until(
      'connected and offering',
      () => client.state(),
      (s) => s.status === 'connected' && s.sent.some((m) => m.startsWith('offer')),
    );
    const offers = connected.sent.filter((m) => m.startsWith('offer')).length;

    // On by default.
    const on = await levels();
    expect(on.capture.noise - on.sent.noise, JSON.stringify(on)).toBeGreaterThan(8);
    expect(Math.abs(on.capture.tone - on.sent.tone), JSON.stringify(on)).toBeLessThan(3);

    expect(await client.call('setNoiseSuppression', false)).toEqual({ errorText: '', suppressed: false });
    const off = await levels();
    expect(Math.abs(off.capture.noise - off.sent.noise), JSON.stringify(off)).toBeLessThan(1.5);
    expect(Math.abs(off.capture.tone - off.sent.tone), JSON.stringify(off)).toBeLessThan(1.5);

    expect(await client.call('setNoiseSuppression', true)).toEqual({ errorText: '', suppressed: true });
    const again = await levels();
    expect(again.capture.noise - again.sent.noise, JSON.stringify(again)).toBeGreaterThan(8);

    // Both switches swapped the sender's track: no new offer.
    const after = await client.state();
    expect(after.sent.filter((m) => m.startsWith('offer')).length).toBe(offers);
    expect(after.localTracks.filter((t) => t.kind === 'audio').map((t) => t.state)).toEqual(['live']);
    expect(messages.filter((line) => line.includes('noise suppression'))).toEqual([]);
    console.log('levels (dB) on, off, on again:', JSON.stringify({ on, off, again }));
  });
});
