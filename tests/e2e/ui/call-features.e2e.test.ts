// The call's sound and link features in the built front end, three people in three
// browsers whose fake microphones play different files: Гоша a loud tone, Оля and Даша
// silence. Оля's page carries a tap on the sound it plays (mixed-output.mjs).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join as joinPath } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { soundFile } from '../harness/sound-files.mjs';
import { ownerCode } from '../call/stack-control';
import {
  closeDialog,
  createInvitation,
  createRoom,
  join,
  launchChromium,
  openApp,
  signIn,
  waitForPlayingCard,
} from './app.mjs';
import { MIXED_OUTPUT_TAP } from './mixed-output.mjs';

const messages: string[] = [];
const browsers: Browser[] = [];
let dir = '';
let olya: Page;
let gosha: Page;
let dasha: Page;

async function browserPlaying(file: string): Promise<Browser> {
  const browser = await launchChromium({ args: [`--use-file-for-fake-audio-capture=${file}`] });
  browsers.push(browser);
  return browser;
}

const card = (page: Page, name: string) =>
  page.locator('.participant-card').filter({ has: page.locator('.label', { hasText: name }) });

/** Whether each named card shows the speaking ring, read every 100 ms for `ms`. */
async function ringsOver(page: Page, names: string[], ms: number): Promise<Record<string, boolean[]>> {
  const seen: Record<string, boolean[]> = Object.fromEntries(names.map((name) => [name, []]));
  const end = Date.now() + ms;
  while (Date.now() < end) {
    for (const name of names) {
      seen[name]?.push(await card(page, name).evaluate((el) => el.classList.contains('speaking')));
    }
    await page.waitForTimeout(100);
  }
  return seen;
}

/**
 * The media link made bad on the namespace's loopback, where the browsers and the conference
 * server meet; only UDP (the media and its STUN checks) is touched, so signalling and the
 * service stay as they were. This kernel has no netem: nftables drops 15 % of the packets at
 * random, and an htb class of 1 Mbit/s with a 60-packet queue adds queueing delay.
 */
const LOSS_TABLE = 'tamsell_test_degrade';
function run(command: string, ...args: string[]): void {
  execFileSync(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
}
function degradeMedia(): void {
  run('nft', 'add', 'table', 'inet', LOSS_TABLE);
  run('nft', 'add chain inet ' + LOSS_TABLE + ' out { type filter hook output priority 0; }');
  run('nft', 'add rule inet ' + LOSS_TABLE + ' out meta l4proto udp numgen random mod 100 < 15 drop');
  run('tc', ...'qdisc add dev lo root handle 1: htb default 20'.split(' '));
  run('tc', ...'class add dev lo parent 1: classid 1:10 htb rate 1mbit ceil 1mbit'.split(' '));
  run('tc', ...'class add dev lo parent 1: classid 1:20 htb rate 10gbit'.split(' '));
  run('tc', ...'qdisc add dev lo parent 1:10 handle 10: pfifo limit 60'.split(' '));
  run('tc', ...'filter add dev lo parent 1: protocol ip u32 match ip protocol 17 0xff flowid 1:10'.split(' '));
}
function restoreMedia(): void {
  for (const undo of [
    () => run('nft', 'delete', 'table', 'inet', LOSS_TABLE),
    () => run('tc', 'qdisc', 'del', 'dev', 'lo', 'root'),
  ]) {
    try {
      undo();
    } catch {
      // Not made (or already undone).
    }
  }
}

beforeAll(async () => {
  dir = mkdtempSync(joinPath(tmpdir(), 'tamsell-features-'));
  const quiet = await browserPlaying(soundFile(dir, 'silence'));
  const loud = await browserPlaying(soundFile(dir, 'tone'));
  olya = await openApp(quiet, { messages, label: 'olya', init: MIXED_OUTPUT_TAP });
  await signIn(olya, 'Оля', ownerCode());
  await createRoom(olya, 'Веранда');
  const codes: string[] = [];
  for (let i = 0; i < 2; i += 1) {
    codes.push(await createInvitation(olya));
    await closeDialog(olya);
  }
  gosha = await openApp(loud, { messages, label: 'gosha' });
  await signIn(gosha, 'Гоша', codes[0] as string);
  dasha = await openApp(await browserPlaying(soundFile(dir, 'silence')), { messages, label: 'dasha' });
  await signIn(dasha, 'Даша', codes[1] as string);
  for (const page of [olya, gosha, dasha]) await join(page);
  await waitForPlayingCard(olya, 'Гоша');
  await waitForPlayingCard(olya, 'Даша');
});

afterAll(async () => {
  restoreMedia();
  for (const browser of browsers) await browser.close();
  rmSync(dir, { recursive: true, force: true });
  if (messages.some((line) => line.includes('page error'))) console.log(messages.slice(-40).join('\n'));
});

describe('sound and link of the people in a call', () => {
  it('the loud tone lights the ring of its sender only', async () => {
    await card(olya, 'Гоша').and(olya.locator('.speaking')).waitFor({ timeout: 15_000 });
    const rings = await ringsOver(olya, ['Гоша', 'Даша'], 2000);
    expect(rings['Гоша']?.every(Boolean), JSON.stringify(rings)).toBe(true);
    expect(rings['Даша']?.some(Boolean), JSON.stringify(rings)).toBe(false);
    // Оля's own microphone is silent: her own card has no ring either.
    expect(await olya.locator('.participant-card.self.speaking').count()).toBe(0);
  });

  it('a person set to 0 % is silent in what the page plays; back at 100 % they are heard', async () => {
    const level = (ms = 1500) =>
      olya.evaluate(
        (wait) => (window as unknown as { mixedOutputLevel(ms: number): Promise<number> }).mixedOutputLevel(wait),
        ms,
      );
    const heard = await level();
    expect(heard).toBeGreaterThan(0.01);

    const gosha_ = card(olya, 'Гоша');
    await gosha_.hover();
    await gosha_.getByTitle('Громкость: 100 %').click();
    const slider = olya.getByLabel('Громкость: Гоша');
    await slider.evaluate((input: HTMLInputElement) => {
      input.value = '0';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await gosha_.getByLabel('Звук выключен').waitFor();
    // Gain changes take effect within a render quantum; wait out the analyser's window.
    await olya.waitForTimeout(200);
    expect(await level()).toBeLessThan(heard / 100);

    await olya.getByTitle('Вернуть 100 %').click();
    await olya.waitForTimeout(200);
    expect(await level()).toBeGreaterThan(heard / 3);
  });

  it('the badge of a person turns poor from the loss and delay given to the media link', async () => {
    // On a loaded machine jitter alone may make a badge poor for a while, so the test waits
    // for the figure the fault causes (the loss, in the tooltip) and then for the verdict.
    const badge = card(olya, 'Гоша').locator('.link-badge');
    const figures = async () => {
      const title = (await badge.getAttribute('title')) ?? '';
      const number = (pattern: RegExp) => Number(pattern.exec(title)?.[1]?.replace(',', '.') ?? NaN);
      return {
        title,
        poor: (await badge.getAttribute('class'))?.includes('poor') ?? false,
        rttMs: number(/Задержка: (\d+) мс/),
        lossPercent: number(/Потери пакетов: ([\d,]+) %/),
      };
    };
    const until = async (what: string, ok: (f: Awaited<ReturnType<typeof figures>>) => boolean, ms: number) => {
      const end = Date.now() + ms;
      for (;;) {
        const now = await figures();
        if (ok(now)) return now;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(now)}`);
        await olya.waitForTimeout(500);
      }
    };
    await until('a round trip below the fair limit', (f) => f.rttMs < 150, 15_000);
    degradeMedia();
    try {
      const degraded = await until('the degraded figures', (f) => f.lossPercent >= 8, 30_000);
      console.log('degraded link:', JSON.stringify(degraded.title));
      expect(degraded.poor, degraded.title).toBe(true);
      expect(await badge.getAttribute('aria-label')).toBe('Плохая связь');
      expect(degraded.title).toMatch(/^Связь: плохая\n/);
    } finally {
      restoreMedia();
    }
    await until('the round trip back below the fair limit', (f) => f.rttMs < 150 && f.lossPercent < 2, 30_000);
  });
});
