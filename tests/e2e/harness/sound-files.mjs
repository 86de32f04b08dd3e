// WAV files for Chromium's fake microphone (--use-file-for-fake-audio-capture), made with sox
// at test time: 48 kHz, mono, 16 bit, 30 s (Chromium loops them).
//   'tone'            a 200 Hz sawtooth: voice-like, its harmonics pass a speech noise
//                     filter (RNNoise takes a pure sine for noise)
//   'tone-and-noise'  the tone under white noise
//   'silence'         nothing at all
// Types: sound-files.d.mts.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

const FORMAT = ['-r', '48000', '-c', '1', '-b', '16'];

function synth(path, ...effect) {
  execFileSync('sox', ['-n', ...FORMAT, path, ...effect]);
  return path;
}

/** Makes the file of that kind in `dir`; answers its path. */
export function soundFile(dir, kind) {
  const tone = () => synth(join(dir, 'tone.wav'), 'synth', '30', 'sawtooth', '200', 'vol', '0.3');
  if (kind === 'tone') return tone();
  if (kind === 'silence') return synth(join(dir, 'silence.wav'), 'trim', '0', '30');
  if (kind === 'tone-and-noise') {
    const noise = synth(join(dir, 'noise.wav'), 'synth', '30', 'whitenoise', 'vol', '0.15');
    const mixed = join(dir, 'tone-and-noise.wav');
    execFileSync('sox', ['-m', tone(), noise, ...FORMAT, mixed]);
    return mixed;
  }
  throw new Error(`no sound file of kind ${kind}`);
}
