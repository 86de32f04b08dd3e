// What each of the call's extra features costs: CPU (% of one core) of one person's browser
// in a 4-party call with the feature on against off, on the call engine test page (the real
// client layer, a fake host) in Debian's Chromium. Run through bench/features-bench.sh inside
// the stack's namespace. Figures are printed, never asserted.
//   features [seconds] [rounds]   CPU deltas: call audio graph (volumes + levels), link
//                                 watch, noise suppression
import { readFileSync, readdirSync } from 'node:fs';
import { launchChromium, openPage } from '../tests/e2e/harness/browser.mjs';
import { env, room } from './lib/stack-room.mjs';

const seconds = Number(process.argv[2] ?? 12);
const rounds = Number(process.argv[3] ?? 3);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const HZ = 100; // USER_HZ on Linux

/** CPU ticks of a process and all its descendants. */
function treeTicks(rootPid) {
  const children = new Map();
  const ticks = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(fields[1]);
      ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  const queue = [rootPid];
  while (queue.length) {
    const pid = queue.pop();
    total += ticks.get(pid) ?? 0;
    queue.push(...(children.get(pid) ?? []));
  }
  return total;
}

/** The main process of the browser launched with the marker switch. */
function browserPid(marker) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmdline = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      if (cmdline.includes(marker) && !cmdline.some((arg) => arg.startsWith('--type='))) return Number(entry);
    } catch {
      // gone meanwhile
    }
  }
  throw new Error(`no browser with ${marker}`);
}

async function cpuPercent(pid) {
  const before = treeTicks(pid);
  const start = Date.now();
  await sleep(seconds * 1000);
  return ((treeTicks(pid) - before) / HZ / ((Date.now() - start) / 1000)) * 100;
}

const { roomId, members } = await room(['Первый', 'Второй', 'Третий', 'Четвёртый']);
const browsers = [];
const clients = [];
for (const [index, member] of members.entries()) {
  const marker = `--tamsell-bench-client=${index}`;
  const browser = await launchChromium({
    args: ['--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required', marker],
  });
  browsers.push(browser);
  const page = await openPage(
    browser,
    `${env('TAMSELL_STACK_TEST_ORIGIN')}/call-e2e/index.html?turnHost=${env('TAMSELL_STACK_TURN_HOST')}`,
  );
  await page.waitForFunction('typeof window.callE2e === "object"');
  const call = (name, ...args) =>
    page.evaluate(`window.callE2e.${name}(${args.map((a) => JSON.stringify(a)).join(', ')})`);
  // Every page starts without the filter; only the measured person's switches change.
  await call('setNoiseSuppression', false);
  await call('join', member, roomId);
  clients.push({ call, pid: browserPid(marker) });
}
const [measured] = clients;
for (;;) {
  const state = await measured.call('state');
  if (state.participants.filter((p) => p.kinds.join() === 'audio,video').length >= 3) break;
  await sleep(500);
}
await sleep(5000); // the senders' bitrates settle

const features = {
  'call audio graph (volumes + speaking levels)': (on) => measured.call('setFeature', 'audio', on),
  'link watch (stats every 2 s)': (on) => measured.call('setFeature', 'links', on),
  'noise suppression (RNNoise worklet)': (on) => measured.call('setNoiseSuppression', on),
};
const deltas = Object.fromEntries(Object.keys(features).map((name) => [name, []]));
const bases = [];
for (let round = 0; round < rounds; round += 1) {
  for (const [name, set] of Object.entries(features)) {
    const base = await cpuPercent(measured.pid);
    await set(true);
    await sleep(1000);
    const on = await cpuPercent(measured.pid);
    await set(false);
    bases.push(base);
    deltas[name].push(on - base);
    console.log(`round ${round + 1}: ${name}: off ${base.toFixed(1)} %, on ${on.toFixed(1)} %`);
  }
}
console.log(`\none browser in a 4-party call, all features off: median ${median(bases).toFixed(1)} % of one core`);
for (const [name, values] of Object.entries(deltas)) {
  console.log(
    `${name}: adds median ${median(values).toFixed(1)} % of one core (${values.map((v) => v.toFixed(1)).join(', ')}; ${seconds} s windows)`,
  );
}
for (const client of clients) await client.call('leave').catch(() => undefined);
for (const browser of browsers) await browser.close();
