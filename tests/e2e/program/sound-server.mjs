// A PulseAudio server of the test's own (a null sink in a temporary folder; nothing of the
// machine's sound setup is used), the computer whose sound a shared screen carries: a program
// started with `clientEnv` plays its call sound there, and `playTone` plays a tone from a
// process outside every program's tree, as a music player of the person would.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { remember, sleep, waitFor } from '../../shell/fixture.mjs';

const RATE = 44100;
const SINK = 'tamsell_e2e';

/** Raw s16le stereo PCM at 44100 Hz: a sine of `hz` at half of full scale for `seconds`. */
export function tone(hz, seconds) {
  const frames = Math.round(seconds * RATE);
  const pcm = Buffer.alloc(frames * 4);
  for (let i = 0; i < frames; i++) {
    const v = Math.round(16383 * Math.sin((2 * Math.PI * hz * i) / RATE));
    pcm.writeInt16LE(v, i * 4);
    pcm.writeInt16LE(v, i * 4 + 2);
  }
  return pcm;
}

/**
 * Writes a WAV file (16-bit mono, 44100 Hz) of a short tune: notes of a quarter second at
 * half of full scale, with rests between. A microphone fed from it sounds unlike the fake
 * device's steady beeps, which the call's echo canceller on the other side would take for
 * the echo of its own beeps and remove.
 */
export async function writeTune(file) {
  const notes = [523, 659, 784, 1047, 880, 698, 587, 494];
  const note = Math.round(RATE / 4);
  const pcm = Buffer.alloc(notes.length * 2 * note * 2);
  notes.forEach((hz, n) => {
    for (let i = 0; i < note; i++) {
      pcm.writeInt16LE(Math.round(16383 * Math.sin((2 * Math.PI * hz * i) / RATE)), (2 * n * note + i) * 2);
    }
  });
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + pcm.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16); // the format chunk's size
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // one channel
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 2, 28); // bytes per second
  header.writeUInt16LE(2, 32); // bytes per frame
  header.writeUInt16LE(16, 34); // bits per sample
  header.write('data', 36);
  header.writeUInt32LE(pcm.length, 40);
  await writeFile(file, Buffer.concat([header, pcm]));
}

// Runs a pulseaudio client tool with the server's environment; answers its standard output.
async function tool(env, command, args, input) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
  const out = [];
  const err = [];
  child.stdout.on('data', (d) => out.push(d));
  child.stderr.on('data', (d) => err.push(d));
  child.stdin.end(input);
  const [code] = await once(child, 'exit');
  if (code !== 0) throw new Error(`${command} ${args.join(' ')}: status ${code}: ${Buffer.concat(err)}`);
  return Buffer.concat(out);
}

/** Starts the server; answers {clientEnv, noServerEnv, playTone, peak, sinkInputs, stop}. */
export async function startSoundServer() {
  const dir = await mkdtemp(join(tmpdir(), 'tamsell-pulse-'));
  await mkdir(join(dir, 'run'), { mode: 0o700 });
  await mkdir(join(dir, 'home'));
  const socket = join(dir, 'run', 'native');
  // No client may start a sound server of its own.
  await writeFile(join(dir, 'client.conf'), 'autospawn = no\n');
  const clientEnv = { PULSE_SERVER: `unix:${socket}`, PULSE_CLIENTCONFIG: join(dir, 'client.conf') };
  const daemon = remember(
    spawn(
      'pulseaudio',
      [
        '-n',
        '--daemonize=no',
        '--system=no',
        '--exit-idle-time=-1',
        '--use-pid-file=no',
        '--realtime=no',
        '--high-priority=no',
        '--disable-shm=yes',
        `--log-target=file:${join(dir, 'pulse.log')}`,
        '-L',
        `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
        '-L',
        `module-null-sink sink_name=${SINK} rate=${RATE} channels=2`,
      ],
      {
        env: {
          ...process.env,
          HOME: join(dir, 'home'),
          XDG_RUNTIME_DIR: join(dir, 'run'),
          XDG_CONFIG_HOME: join(dir, 'home'),
          PULSE_RUNTIME_PATH: join(dir, 'run', 'pulse'),
          PULSE_STATE_PATH: join(dir, 'home', 'state'),
          DBUS_SESSION_BUS_ADDRESS: '',
        },
        stdio: 'ignore',
      },
    ),
  );
  const players = new Set();
  const server = {
    clientEnv,
    /** For a program that must not reach any sound server. */
    noServerEnv: { PULSE_SERVER: `unix:${join(dir, 'none')}`, PULSE_CLIENTCONFIG: clientEnv.PULSE_CLIENTCONFIG },
    /** Plays `pcm` (raw s16le stereo) from an unrelated process; answers {stop()}. */
    playTone(pcm) {
      const player = remember(
        spawn(
          'pacat',
          ['--playback', '--raw', '--format=s16le', `--rate=${RATE}`, '--channels=2', '--latency-msec=20'],
          { env: { ...process.env, ...clientEnv }, stdio: ['pipe', 'ignore', 'ignore'] },
        ),
      );
      players.add(player);
      player.stdin.on('error', () => {}); // stopped before it read everything
      player.stdin.end(pcm);
      return {
        stop: async () => {
          players.delete(player);
          if (player.exitCode === null && player.signalCode === null) {
            player.kill('SIGKILL');
            await once(player, 'exit');
          }
        },
      };
    },
    /** The process ids of the clients playing on the sink now. */
    async sinkInputs() {
      const text = (await tool(clientEnv, 'pactl', ['list', 'sink-inputs'])).toString();
      return [...text.matchAll(/application\.process\.id = "(\d+)"/g)].map((m) => Number(m[1]));
    },
    /** The loudest sample the sink plays during `seconds`, as a share of full scale. */
    async peak(seconds) {
      const recorder = spawn(
        'parec',
        ['-d', `${SINK}.monitor`, '--raw', '--format=s16le', `--rate=${RATE}`, '--channels=2', '--latency-msec=20'],
        { env: { ...process.env, ...clientEnv }, stdio: ['ignore', 'pipe', 'ignore'] },
      );
      const chunks = [];
      recorder.stdout.on('data', (d) => chunks.push(d));
      await sleep(seconds * 1000);
      recorder.kill('SIGTERM');
      await once(recorder, 'exit');
      const pcm = Buffer.concat(chunks);
      let loudest = 0;
      for (let i = 0; i + 1 < pcm.length; i += 2) loudest = Math.max(loudest, Math.abs(pcm.readInt16LE(i)));
      return loudest / 32768;
    },
    async stop() {
      for (const player of players) player.kill('SIGKILL');
      daemon.kill('SIGKILL');
      await rm(dir, { recursive: true, force: true });
    },
  };
  try {
    await waitFor(
      async () => {
        if (daemon.exitCode !== null) throw new Error('pulseaudio ended at start');
        return tool(clientEnv, 'pactl', ['info']).then(
          () => true,
          () => false,
        );
      },
      { timeout: 10000, what: 'the sound server' },
    );
    await tool(clientEnv, 'pactl', ['set-default-sink', SINK]);
  } catch (error) {
    await server.stop();
    throw error;
  }
  return server;
}
