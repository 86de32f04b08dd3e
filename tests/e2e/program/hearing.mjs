import { waitFor } from '../../shell/fixture.mjs';

// What a program receives and sends, read over the DevTools connection without touching the
// controls: the stream on a participant's card, what an analyser of the test's own hears in
// its sound, and the offers the page sends on the conference socket. (This Chromium leaves
// the received audio's level and energy in getStats at 0, so the sound is listened to.)

// The video view of `name`: their own card's (their camera and voice), or with `screen` the
// large view of the screen they share (its picture and the computer's sound). A handle; null
// inside when there is none.
const cardVideo = (page, name, screen = false) =>
  page.evaluateHandle(
    (who, large) =>
      large
        ? ([...document.querySelectorAll('.screen-card')]
            .find((card) => card.querySelector('.label-name')?.textContent?.trim().startsWith(`${who} `))
            ?.querySelector('video') ?? null)
        : ([...document.querySelectorAll('.participant-card')]
            .find((card) => card.querySelector('.label')?.textContent?.trim() === who)
            ?.querySelector('video') ?? null),
    name,
    screen,
  );

async function withCardVideo(page, name, read, screen = false) {
  const video = await cardVideo(page, name, screen);
  try {
    return await read(video);
  } finally {
    await video.dispose();
  }
}

/** The stream on the card of `name` (`screen`: of their shared screen): {id, width, height}, or null. */
export const cardStream = (page, name, { screen = false } = {}) =>
  withCardVideo(
    page,
    name,
    (video) =>
      page.evaluate(
        (view) =>
          view?.srcObject ? { id: view.srcObject.id, width: view.videoWidth, height: view.videoHeight } : null,
        video,
      ),
    screen,
  );

/**
 * Listens to the sound of the card of `name` (`screen`: of their shared screen) for `ms`: {hz, db} of the loudest frequency band
 * averaged over the time, and `peak`, the loudest sample (1 is full scale); null when the
 * card carries no sound.
 */
export function listen(page, name, ms = 1500, { screen = false } = {}) {
  return withCardVideo(
    page,
    name,
    (video) =>
      page.evaluate(
        async (view, duration) => {
          const track = view?.srcObject?.getAudioTracks()[0];
          if (!track) return null;
          const context = new AudioContext();
          try {
            const analyser = context.createAnalyser();
            analyser.fftSize = 8192; // 186 ms: the 100 ms reads below miss nothing
            context.createMediaStreamSource(new MediaStream([track])).connect(analyser);
            await context.resume();
            const sum = new Float64Array(analyser.frequencyBinCount);
            const bins = new Float32Array(analyser.frequencyBinCount);
            const wave = new Float32Array(analyser.fftSize);
            let samples = 0;
            let peak = 0;
            for (const end = performance.now() + duration; performance.now() < end; samples += 1) {
              await new Promise((r) => setTimeout(r, 100));
              analyser.getFloatFrequencyData(bins);
              analyser.getFloatTimeDomainData(wave);
              for (const v of wave) peak = Math.max(peak, Math.abs(v));
              for (let i = 0; i < bins.length; i++) sum[i] += Math.max(bins[i], -200);
            }
            let loudest = 1; // band 0 is the constant part, not a pitch
            for (let i = 2; i < sum.length; i++) if (sum[i] > sum[loudest]) loudest = i;
            return { hz: (loudest * context.sampleRate) / analyser.fftSize, db: sum[loudest] / samples, peak };
          } finally {
            await context.close();
          }
        },
        video,
        ms,
      ),
    screen,
  );
}

// The loudest sample (1 is full scale) of a sound that is heard: the microphones and the
// test's tone play at half of full scale or more (less after the call's noise suppression);
// what is switched off or left out is digital silence.
export const HEARD = 0.05;
export const SILENT = 0.001;

/** Waits until `page` hears the voice of `name` (the microphone on their card). */
export const hears = (page, name, { timeout = 15000 } = {}) =>
  waitFor(async () => ((await listen(page, name, 1000))?.peak > HEARD ? true : null), {
    what: `sound from ${name}`,
    timeout,
  });

// What was sent before a sound stopped takes a while through the call (longer on a busy
// machine): waits until a whole listening turn is silent.
export async function fallsSilent(page, name, what, { screen = false } = {}) {
  const peaks = [];
  await waitFor(
    async () => {
      peaks.push((await listen(page, name, 1500, { screen }))?.peak);
      return peaks.at(-1) < SILENT;
    },
    { timeout: 15000 },
  ).catch(() => {
    throw new Error(`no silence of ${what}; loudest samples heard: ${peaks.map((p) => p?.toFixed(3))}`);
  });
}

/**
 * Records the offers `page` sends on its WebSocket from now on: `sent` lists {id, ufrag}
 * (the ICE user name of the offer's SDP), `stop()` ends the watch.
 */
export async function watchOffers(page) {
  const session = await page.createCDPSession();
  const sent = [];
  session.on('Network.webSocketFrameSent', ({ response }) => {
    let message;
    try {
      message = JSON.parse(response.payloadData);
    } catch {
      return; // not a JSON message
    }
    if (message?.type === 'offer') sent.push({ id: message.id, ufrag: /a=ice-ufrag:(\S+)/.exec(message.sdp)?.[1] });
  });
  await session.send('Network.enable');
  return { sent, stop: () => session.detach() };
}

/**
 * The offers of `sent` from index `from` on that publish or renegotiate media: each one but an
 * ICE restart (an offer of a known stream with new ICE credentials, which a busy network
 * brings about by itself).
 */
export function mediaOffers(sent, from) {
  const ufrags = new Map();
  return sent.filter((offer, index) => {
    const restart = ufrags.has(offer.id) && ufrags.get(offer.id) !== offer.ufrag;
    ufrags.set(offer.id, offer.ufrag);
    return index >= from && !restart;
  });
}
