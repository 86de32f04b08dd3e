// What a person does with the real program's window, over Chromium's DevTools protocol:
// finds a control by the text, title or label they see, and clicks or types with real mouse
// and keyboard input events. The page is only read (texts, video state), never changed.

const TIMEOUT = 20000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Finds the centre of the visible control a person would aim at: an element whose title or
// aria-label is `text`, else a button or link whose own text is `text` (or starts with it,
// for buttons that end in an arrow). `scope` narrows the search to e.g. the open dialog.
function locate(text, scope) {
  const visible = (el) => {
    const box = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    return box.width > 0 && box.height > 0 && style.visibility !== 'hidden' && style.display !== 'none';
  };
  const own = (el) => (el.innerText ?? '').replace(/\s+/g, ' ').trim();
  const root = scope ? [...document.querySelectorAll(scope)].pop() : document;
  if (!root) return null;
  const all = [...root.querySelectorAll('*')].filter(visible);
  const pick =
    all.find((el) => el.getAttribute('title') === text || el.getAttribute('aria-label') === text) ??
    all.find((el) => el.matches('button, a, [role="button"]') && own(el) === text) ??
    all.find((el) => el.matches('button, a, [role="button"]') && own(el).startsWith(`${text} `));
  if (!pick || pick.disabled) return null;
  const box = pick.getBoundingClientRect();
  return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
}

// The input a visible label names (the label's own text, without what is typed in it).
function locateField(label) {
  for (const el of document.querySelectorAll('label')) {
    const control = el.control ?? el.querySelector('input, textarea, select');
    if (!control || el.getBoundingClientRect().width === 0) continue;
    if (el.innerText.replace(/\s+/g, ' ').trim() === label) {
      const box = control.getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    }
  }
  return null;
}

// The caption of the list under the label `label` (not the list itself: a click there opens
// its popup, which is no part of the page), and what the list shows chosen.
function locateListCaption(label) {
  for (const el of document.querySelectorAll('label')) {
    const list = el.control ?? el.querySelector('select');
    if (!(list instanceof HTMLSelectElement) || el.getBoundingClientRect().width === 0) continue;
    const caption = [...el.querySelectorAll('*')].find(
      (part) => !list.contains(part) && part.innerText?.replace(/\s+/g, ' ').trim() === label,
    );
    if (!caption) continue;
    const box = caption.getBoundingClientRect();
    return {
      x: box.left + box.width / 2,
      y: box.top + box.height / 2,
      chosen: list.selectedOptions[0]?.text,
      options: [...list.options].map((entry) => entry.text),
    };
  }
  return null;
}

// A control is aimed at once it stands still: dialogs open with a short movement, and a
// click computed mid-way would land beside the control.
async function waitForPoint(page, finder, args, what, timeout) {
  const end = Date.now() + timeout;
  let last = null;
  for (;;) {
    const handle = await page
      .waitForFunction(finder, { timeout: Math.max(1, end - Date.now()), polling: 100 }, ...args)
      .catch((error) => {
        throw new Error(`no visible ${what}: ${error.message}`);
      });
    const point = await handle.jsonValue();
    await handle.dispose();
    if (last && last.x === point.x && last.y === point.y) return point;
    last = point;
    await sleep(150);
  }
}

/**
 * Clicks the visible control titled or labelled `text`. `endsProgram`: the click makes the
 * program end at once (leaving a call with an update waiting), which may close the DevTools
 * connection before the reply to the input event comes back; that closing is then the
 * expected end, and the caller checks the program's exit status.
 */
export async function click(page, text, { scope, timeout = TIMEOUT, endsProgram = false } = {}) {
  const point = await waitForPoint(page, locate, [text, scope ?? null], `"${text}"`, timeout);
  try {
    await page.mouse.click(point.x, point.y);
  } catch (error) {
    if (!endsProgram || !/\b(Target|Session|Connection) closed\b/.test(error.message)) throw error;
  }
}

/** Clicks into the field under the label `label`, empties it and types `value`. */
export async function type(page, label, value, { timeout = TIMEOUT } = {}) {
  const point = await waitForPoint(page, locateField, [label], `field "${label}"`, timeout);
  await page.mouse.click(point.x, point.y, { clickCount: 3 });
  await page.keyboard.press('Backspace');
  await page.keyboard.type(value);
}

/**
 * Chooses `option` in the list under the label `label` as a person does with the keyboard:
 * a click on the caption moves the focus to the list, then End for its last entry, else the
 * down arrow step by step (every step is a choice the page acts on at once).
 */
export async function choose(page, label, option, { timeout = TIMEOUT } = {}) {
  const point = await waitForPoint(page, locateListCaption, [label], `list "${label}"`, timeout);
  if (!point.options.includes(option)) throw new Error(`list "${label}" has no "${option}": ${point.options}`);
  await page.mouse.click(point.x, point.y);
  if (point.options.at(-1) === option) {
    await page.keyboard.press('End');
    return;
  }
  for (let chosen = point.chosen; chosen !== option;) {
    await page.keyboard.press('ArrowDown');
    await sleep(300); // let the page act on this step first
    chosen = (await page.evaluate(locateListCaption, label))?.chosen;
  }
}

/** The text the window shows (as rendered: hidden parts left out). */
export const screenText = (page) => page.evaluate(() => document.body.innerText);

/** Waits until the window shows `text`. */
export async function see(page, text, { timeout = TIMEOUT } = {}) {
  await page
    .waitForFunction((t) => document.body.innerText.includes(t), { timeout, polling: 100 }, text)
    .catch(async (error) => {
      throw new Error(`"${text}" not shown (${error.message}); the window shows:\n${await screenText(page)}`);
    });
}

/** Waits until the window no longer shows `text`. */
export async function seeNoMore(page, text, { timeout = TIMEOUT } = {}) {
  await page.waitForFunction((t) => !document.body.innerText.includes(t), { timeout, polling: 100 }, text);
}

/** Waits for the first of `texts` that the window shows and answers it. */
export async function firstSeen(page, texts, { timeout = TIMEOUT } = {}) {
  const handle = await page.waitForFunction(
    (list) => list.find((t) => document.body.innerText.includes(t)),
    { timeout, polling: 50 },
    texts,
  );
  return handle.jsonValue();
}

/** Names on the participant cards whose video plays (frames decoded). */
export function playingCards(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('.participant-card')]
      .filter((card) => {
        const video = card.querySelector('video');
        return video !== null && video.readyState >= 2 && !video.paused && video.videoWidth > 0;
      })
      .map((card) => card.querySelector('.label')?.textContent?.trim()),
  );
}

/** Waits until a card of `name` shows a playing video whose frames keep coming. */
export async function seePlayingCard(page, name, { timeout = 30000 } = {}) {
  await page
    .waitForFunction(
      async (who) => {
        const card = [...document.querySelectorAll('.participant-card')].find(
          (c) => c.querySelector('.label')?.textContent?.trim() === who,
        );
        const video = card?.querySelector('video');
        if (!video || video.paused || video.readyState < 2 || video.videoWidth === 0) return false;
        const before = video.getVideoPlaybackQuality().totalVideoFrames;
        await new Promise((r) => setTimeout(r, 300));
        return video.getVideoPlaybackQuality().totalVideoFrames > before;
      },
      { timeout, polling: 200 },
      name,
    )
    .catch(async (error) => {
      throw new Error(`no playing card of ${name} (${error.message}); playing: ${await playingCards(page)}`);
    });
}

/**
 * The words in Latin script the window shows, apart from the `allowed` ones (the program's
 * name, people's names, codes, device names): every text of the program itself is Russian.
 */
export async function latinWords(page, allowed = []) {
  const words = (await screenText(page)).match(/\p{Script=Latin}[\p{L}\p{N}_.-]*/gu) ?? [];
  return words.filter(
    (word) => ![/^tamsell$/i, ...allowed].some((ok) => (ok instanceof RegExp ? ok.test(word) : ok === word)),
  );
}
