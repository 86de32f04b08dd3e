// Encodes the load tool's media once, with the browser's own encoders (WebCodecs): a moving
// test picture in VP8 (1280×720 as the program captures, a low layer at 640×360) and a
// 440 Hz tone in Opus, written as length-prefixed frames (4 bytes big-endian, then the
// frame) that the Go tool loops over. No encoder is needed
// on the Go side.
//   node bench/load/make-clip.mjs DIR [SECONDS]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium } from '../../tests/e2e/harness/browser.mjs';

const [dir, secondsArg] = process.argv.slice(2);
if (!dir) throw new Error('usage: make-clip.mjs DIR [SECONDS]');
const seconds = Number(secondsArg ?? 10);
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  // WebCodecs needs a secure context: the stack's test origin is a loopback address.
  await page.goto(`${process.env.TAMSELL_STACK_TEST_ORIGIN ?? 'http://127.0.0.1:8780'}/`);
  const { video, low, audio } = await page.evaluate(async (seconds) => {
    const fps = 24;
    const encodeVideo = async (width, height, bitrate) => {
      const frames = [];
      const encoder = new VideoEncoder({
        output: (chunk) => {
          const data = new Uint8Array(chunk.byteLength);
          chunk.copyTo(data);
          frames.push(Array.from(data));
        },
        error: (e) => {
          throw e;
        },
      });
      encoder.configure({ codec: 'vp8', width, height, bitrate, framerate: fps });
      const canvas = new OffscreenCanvas(width, height);
      const g = canvas.getContext('2d');
      for (let i = 0; i < seconds * fps; i += 1) {
        g.fillStyle = `hsl(${(i * 3) % 360} 60% 45%)`;
        g.fillRect(0, 0, width, height);
        g.fillStyle = '#fff';
        g.fillRect(((i * 8) % 640) * (width / 640), height / 3, width / 8, width / 8);
        g.font = `${width / 13}px sans-serif`;
        g.fillText(String(i), width / 32, width / 10);
        const frame = new VideoFrame(canvas, { timestamp: (i * 1e6) / fps });
        encoder.encode(frame, { keyFrame: i % fps === 0 });
        frame.close();
      }
      await encoder.flush();
      return frames;
    };
    // The camera's two layers, as the program sends them: full, and half size at 100 kbit/s.
    const video = await encodeVideo(1280, 720, 1_000_000);
    const low = await encodeVideo(640, 360, 100_000);

    const packets = [];
    const audioEncoder = new AudioEncoder({
      output: (chunk) => {
        const data = new Uint8Array(chunk.byteLength);
        chunk.copyTo(data);
        packets.push(Array.from(data));
      },
      error: (e) => {
        throw e;
      },
    });
    const rate = 48000;
    audioEncoder.configure({ codec: 'opus', sampleRate: rate, numberOfChannels: 1, bitrate: 32000 });
    const block = rate / 50; // 20 ms
    for (let b = 0; b < seconds * 50; b += 1) {
      const samples = new Float32Array(block);
      for (let s = 0; s < block; s += 1) samples[s] = 0.2 * Math.sin((2 * Math.PI * 440 * (b * block + s)) / rate);
      const data = new AudioData({
        format: 'f32',
        sampleRate: rate,
        numberOfFrames: block,
        numberOfChannels: 1,
        timestamp: (b * 1e6) / 50,
        data: samples,
      });
      audioEncoder.encode(data);
      data.close();
    }
    await audioEncoder.flush();
    return { video, low, audio: packets };
  }, seconds);
  const pack = (chunks) =>
    Buffer.concat(
      chunks.flatMap((c) => {
        const size = Buffer.alloc(4);
        size.writeUInt32BE(c.length);
        return [size, Buffer.from(c)];
      }),
    );
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'video.vp8'), pack(video));
  writeFileSync(join(dir, 'video-low.vp8'), pack(low));
  writeFileSync(join(dir, 'audio.opus'), pack(audio));
  console.log(`clip: ${video.length} VP8 frames (1280×720 and 640×360, 24/s), ${audio.length} Opus packets in ${dir}`);
} finally {
  await browser.close();
}
