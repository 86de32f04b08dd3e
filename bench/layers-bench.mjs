// Figures of the camera's simulcast layers on the local stack, with the call engine test
// page in Debian's Chromium. Run through bench/layers-bench.sh. Printed, never asserted.
//   bitrate   video received per page in a 4-party call: every camera in full (no tile
//             reported, as before tile-sized reception) and with the tiles of a 2×2 grid
//   encoder   CPU of the browser that sends the camera, with both layers and with one
//   party     one client page in 4-, 8- and 12-party calls (TAMSELL_BENCH_PARTIES), the
//             others synthetic participants of the load tool (bench/load): the page
//             browser's CPU and PSS and the video it receives, every camera full and with
//             the tiles of the call view's grid for that party
import { readFileSync } from 'node:fs';
import { launchChromium } from '../tests/e2e/harness/browser.mjs';
import { loadReport, loadSummary, startLoad } from './lib/load-tool.mjs';
import { env, room } from './lib/stack-room.mjs';
import { callPage as client, until } from './lib/call-page.mjs';

const seconds = Number(process.env.TAMSELL_BENCH_SECONDS ?? 20);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const browserArgs = ['--use-fake-ui-for-media-stream'];
// A 2×2 grid in a 1280×720 window at device scale 1 (the call view's cards, less gaps).
const GRID_TILE = { width: 620, height: 340 };

async function joinAll(clients, roomId, members) {
  const ids = [];
  for (const [i, c] of clients.entries()) {
    await c.call('join', members[i], roomId);
    ids.push(
      (
        await until(
          () => c.call('state'),
          (s) => s.status === 'connected',
        )
      ).id,
    );
  }
  for (const c of clients)
    await until(
      () => c.call('state'),
      (s) => s.participants.filter((p) => p.kinds.join() === 'audio,video').length === clients.length - 1,
    );
  return ids;
}

/** Video bits per second each client receives over the sample. */
async function videoRates(clients) {
  const before = await Promise.all(clients.map((c) => c.call('received', null)));
  await sleep(seconds * 1000);
  const after = await Promise.all(clients.map((c) => c.call('received', null)));
  return after.map((a, i) => ((a.video - before[i].video) * 8) / seconds);
}

const kbps = (bits) => `${(bits / 1000).toFixed(0)} kbit/s`;
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;

async function bitrate() {
  const browser = await launchChromium({ args: browserArgs });
  try {
    const { roomId, members } = await room(['Алиса', 'Борис', 'Вера', 'Дима']);
    const clients = [];
    for (let i = 0; i < 4; i += 1) clients.push(await client(browser));
    const ids = await joinAll(clients, roomId, members);
    await sleep(8000); // the senders' bandwidth estimates grow to their full layers
    const full = await videoRates(clients);
    for (const [i, c] of clients.entries())
      for (const id of ids)
        if (id !== ids[i]) await c.call('setTile', `${id}:camera`, GRID_TILE.width, GRID_TILE.height);
    await sleep(5000);
    const grid = await videoRates(clients);
    const sizes = await Promise.all(ids.slice(1).map((id) => clients[0].call('frameSize', id)));
    console.log(
      `bitrate: 4-party call, video received per page, every camera full: ${full.map(kbps).join(', ')} (mean ${kbps(mean(full))})`,
    );
    console.log(
      `bitrate: same call, ${GRID_TILE.width}×${GRID_TILE.height} tiles: ${grid.map(kbps).join(', ')} (mean ${kbps(mean(grid))}), ` +
        `${(100 * (1 - mean(grid) / mean(full))).toFixed(0)} % lower; frames received ${sizes.map((s) => `${s.width}×${s.height}`).join(', ')}`,
    );
    for (const c of clients) await c.call('leave').catch(() => undefined);
  } finally {
    await browser.close();
  }
}

const pss = (pid) => {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) / 1024 : NaN;
  } catch {
    return NaN;
  }
};

// The sender alone in its own browser, the receiver in another: the sender browser's CPU is
// the capture, the encoders and the sending.
async function encoder(layers) {
  const senderBrowser = await launchChromium({ args: browserArgs });
  const receiverBrowser = await launchChromium({ args: browserArgs });
  try {
    const { roomId, members } = await room(['Алиса', 'Борис']);
    const sender = await client(senderBrowser, layers === 1 ? '&layers=one' : '');
    const receiver = await client(receiverBrowser);
    await joinAll([sender, receiver], roomId, members);
    await sleep(8000);
    const cdp = await senderBrowser.newBrowserCDPSession();
    const sample = async () => (await cdp.send('SystemInfo.getProcessInfo')).processInfo;
    const before = await sample();
    await sleep(seconds * 1000);
    const after = await sample();
    let cpu = 0;
    let memory = 0;
    for (const p of after) {
      const was = before.find((b) => b.id === p.id);
      if (was) cpu += ((p.cpuTime - was.cpuTime) / seconds) * 100;
      const m = pss(p.id);
      if (!Number.isNaN(m)) memory += m;
    }
    const sent = await sender.call('cameraLayers');
    console.log(
      `encoder: sending browser, camera as ${sent.length} layer(s) [${sent.join(',')}]: CPU ${cpu.toFixed(1)} % of one core, PSS ${memory.toFixed(0)} MiB`,
    );
    for (const c of [sender, receiver]) await c.call('leave').catch(() => undefined);
  } finally {
    await senderBrowser.close();
    await receiverBrowser.close();
  }
}

/** CPU (% of one core) and PSS (MiB) of a whole browser over `seconds`. */
async function browserLoad(browser) {
  const cdp = await browser.newBrowserCDPSession();
  const sample = async () => (await cdp.send('SystemInfo.getProcessInfo')).processInfo;
  const before = await sample();
  await sleep(seconds * 1000);
  const after = await sample();
  let cpu = 0;
  let memory = 0;
  for (const p of after) {
    const was = before.find((b) => b.id === p.id);
    if (was) cpu += ((p.cpuTime - was.cpuTime) / seconds) * 100;
    const m = pss(p.id);
    if (!Number.isNaN(m)) memory += m;
  }
  return { cpu, memory };
}

// The call view's grid for n cards (the user's own among them) in a 1280×720 window.
function gridTile(n) {
  const columns = Math.ceil(Math.sqrt(n));
  const rows = Math.ceil(n / columns);
  return { width: Math.floor(1280 / columns) - 20, height: Math.floor(720 / rows) - 20 };
}

async function party(size) {
  const names = Array.from({ length: size }, (_, i) => `Участник ${i + 1}`);
  const { roomId, members } = await room(names);
  // Longer than any run: the tool is stopped when the measurement ends.
  const load = startLoad(
    roomId,
    members.slice(1).map((m) => m.accessToken),
    900,
    env('TAMSELL_LOAD_WORK'),
  );
  const browser = await launchChromium({ args: browserArgs });
  try {
    const page = await client(browser);
    await page.call('join', members[0], roomId);
    await until(
      () => page.call('state'),
      (s) =>
        s.status === 'connected' && s.participants.filter((p) => p.kinds.join() === 'audio,video').length === size - 1,
      60_000,
    );
    const others = (await page.call('state')).participants.filter((p) => p.kinds.length === 2).map((p) => p.id);
    await sleep(5000);
    const [[fullRate], fullLoad] = await Promise.all([videoRates([page]), browserLoad(browser)]);
    const tile = gridTile(size);
    // The synthetic cameras are 1280×720: the page learns it from the frames, as the view tells it.
    for (const id of others)
      await page.call('setTile', `${id}:camera`, tile.width, tile.height, { width: 1280, height: 720 });
    await sleep(5000);
    const [[gridRate], gridLoad] = await Promise.all([videoRates([page]), browserLoad(browser)]);
    const frames = await Promise.all(others.slice(0, 3).map((id) => page.call('frameSize', id)));
    console.log(
      `party ${size}: every camera full: received video ${kbps(fullRate)}, browser CPU ${fullLoad.cpu.toFixed(1)} %, PSS ${fullLoad.memory.toFixed(0)} MiB`,
    );
    console.log(
      `party ${size}: ${tile.width}×${tile.height} tiles: received video ${kbps(gridRate)}, browser CPU ${gridLoad.cpu.toFixed(1)} %, ` +
        `PSS ${gridLoad.memory.toFixed(0)} MiB; frames ${frames.map((f) => `${f.width}×${f.height}`).join(', ')}`,
    );
    await page.call('leave').catch(() => undefined);
  } finally {
    await browser.close();
    load.stop();
    const { output } = await load.ended;
    const report = loadReport(output);
    console.log(`party ${size}: load tool: ${report.length ? loadSummary(report) : output.trim() || 'no output'}`);
  }
}

const modes = process.argv.slice(2).length ? process.argv.slice(2) : ['bitrate', 'encoder', 'party'];
if (modes.includes('bitrate')) await bitrate();
if (modes.includes('encoder')) {
  await encoder(1);
  await encoder(2);
}
if (modes.includes('party'))
  for (const size of (process.env.TAMSELL_BENCH_PARTIES ?? '4 8 12').split(' ').map(Number)) await party(size);
