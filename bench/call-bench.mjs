// Figures of the call engine on the local stack, with the call engine test page (the real
// client layer, a fake host) in Debian's Chromium. Run through bench/call-bench.sh, which
// builds the page and runs this inside the stack's namespace. Figures are printed, never
// asserted.
//   join       click → "connected" and → first remote video frame decoded, ≥ 10 joins, with
//              the median time of each step of the join (tests/e2e/call/page/join-timeline.ts)
//   reconnect  "reconnecting" → "connected" after a conference restart and after "online"
//   load       CPU and memory of each client page in a 3-party call
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { launchChromium } from '../tests/e2e/harness/browser.mjs';
import { room } from './lib/stack-room.mjs';
import { callPage, until as untilEvery } from './lib/call-page.mjs';

const until = (read, ok, ms = 30_000) => untilEvery(read, ok, ms, 50);

const runs = Number(process.env.TAMSELL_BENCH_RUNS ?? 10);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) =>
  `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)}, n=${xs.length})`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The fake media UI answers getDisplayMedia (as in the call tests, which this page is).
const browser = await launchChromium({ args: ['--use-fake-ui-for-media-stream'] });

const client = () => callPage(browser);

// The last "reconnecting" → "connected" span in a client's status times.
function recoverySpan(state) {
  const times = state.statusTimes;
  const end = times.findLastIndex(([s]) => s.startsWith('connected'));
  let start = end;
  while (start > 0 && times[start - 1][0].startsWith('reconnecting')) start -= 1;
  return times[end][1] - times[start][1];
}

// `scripts/stack exec` left this stack's TAMSELL_STACK_DIR, TAMSELL_NETNS and TAMSELL_BUILD set.
const restartConference = () =>
  execFileSync(new URL('../scripts/stack', import.meta.url).pathname, ['restart', 'conference'], { stdio: 'ignore' });

const modes = process.argv.slice(2).length ? process.argv.slice(2) : ['join', 'reconnect', 'load'];
try {
  const { roomId, members } = await room(['Алиса', 'Борис', 'Вера']);
  const [alice, bob, carol] = [await client(), await client(), await client()];
  await bob.call('join', members[1], roomId);
  const bobId = (
    await until(
      () => bob.call('state'),
      (s) => s.status === 'connected',
    )
  ).id;

  if (modes.includes('join')) {
    const connected = [];
    const firstFrame = [];
    const steps = new Map();
    for (let i = 0; i < runs; i += 1) {
      await alice.call('join', members[0], roomId);
      await until(
        () => alice.call('state'),
        (s) => s.status === 'connected',
      );
      firstFrame.push(await alice.call('firstFrame', bobId));
      const state = await alice.call('state');
      connected.push(state.milestones.connected);
      for (const [step, ms] of Object.entries(state.joinSteps)) steps.set(step, [...(steps.get(step) ?? []), ms]);
      await alice.call('leave');
      await sleep(300);
    }
    console.log(`join: click → "connected": ${fmt(connected)}`);
    console.log(`join: click → first remote video frame decoded: ${fmt(firstFrame)}`);
    // Each step's median after the click, in the order the medians come.
    const byMedian = [...steps].sort(([, a], [, b]) => median(a) - median(b));
    for (const [step, times] of byMedian) console.log(`join step: ${step.padEnd(16)} ${fmt(times)}`);
  }

  if (modes.includes('reconnect')) {
    await alice.call('join', members[0], roomId);
    await until(
      () => alice.call('state'),
      (s) => s.status === 'connected',
    );
    const afterRestart = [];
    const afterOnline = [];
    for (let i = 0; i < Math.max(5, Math.floor(runs / 2)); i += 1) {
      const mark = (await alice.call('state')).statuses.length;
      restartConference();
      const state = await until(
        () => alice.call('state'),
        (s) => s.status === 'connected' && s.statuses.length > mark,
      );
      afterRestart.push(recoverySpan(state));
      await sleep(500);
    }
    for (let i = 0; i < Math.max(5, Math.floor(runs / 2)); i += 1) {
      const mark = (await alice.call('state')).statuses.length;
      execFileSync('ip', ['link', 'set', 'tsl0', 'down']);
      await sleep(300);
      execFileSync('ip', ['link', 'set', 'tsl0', 'up']);
      const state = await until(
        () => alice.call('state'),
        (s) => s.status === 'connected' && s.statuses.length > mark,
      );
      const online = state.networkEvents.filter(([t]) => t === 'online').at(-1)[1];
      const done = state.statusTimes.filter(([s]) => s.startsWith('connected')).at(-1)[1];
      afterOnline.push(done - online);
      await sleep(500);
    }
    console.log(`reconnect: "reconnecting" → "connected" after a conference restart: ${fmt(afterRestart)}`);
    console.log(`reconnect: "online" → "connected" after the link came back: ${fmt(afterOnline)}`);
    await alice.call('leave');
  }

  if (modes.includes('load')) {
    await alice.call('join', members[0], roomId);
    await carol.call('join', members[2], roomId);
    for (const c of [alice, carol])
      await until(
        () => c.call('state'),
        (s) => s.status === 'connected' && s.participants.filter((p) => p.kinds.length === 2).length === 2,
      );
    await sleep(5000);
    const cdp = await browser.newBrowserCDPSession();
    const sample = async () => (await cdp.send('SystemInfo.getProcessInfo')).processInfo;
    const seconds = 20;
    const before = await sample();
    await sleep(seconds * 1000);
    const afterInfo = await sample();
    const pss = (pid) => {
      try {
        const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
        return m ? Number(m[1]) / 1024 : NaN;
      } catch {
        return NaN;
      }
    };
    let totalCpu = 0;
    let totalPss = 0;
    for (const p of afterInfo) {
      const was = before.find((b) => b.id === p.id);
      const cpu = was ? ((p.cpuTime - was.cpuTime) / seconds) * 100 : NaN;
      const mem = pss(p.id);
      if (!Number.isNaN(cpu)) totalCpu += cpu;
      if (!Number.isNaN(mem)) totalPss += mem;
      if (p.type === 'renderer')
        console.log(`load: renderer ${p.id}: CPU ${cpu.toFixed(1)} % of one core, PSS ${mem.toFixed(0)} MiB`);
    }
    console.log(
      `load: whole browser (3 client pages, 3-party call): CPU ${totalCpu.toFixed(1)} %, PSS ${totalPss.toFixed(0)} MiB`,
    );
    for (const [name, c] of [
      ['alice', alice],
      ['bob', bob],
      ['carol', carol],
    ]) {
      const heap = await c.page.evaluate('performance.memory ? performance.memory.usedJSHeapSize : 0');
      console.log(`load: ${name} page JS heap ${(heap / 1048576).toFixed(1)} MiB`);
    }
  }
  for (const c of [alice, bob, carol]) await c.call('leave').catch(() => undefined);
} finally {
  await browser.close();
}
