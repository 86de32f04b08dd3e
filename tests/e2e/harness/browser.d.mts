// Types of browser.mjs for the TypeScript end-to-end suites.
import type { Browser, Page } from 'playwright-core';

/** A value that `scripts/stack exec` set; throws when it is missing. */
export function setting(name: string): string;

/** Copies `dir` to <test pages>/<name>/; resolves to its base URL and a cleanup function. */
export function publishPages(dir: string, name: string): { baseUrl: string; remove: () => void };

/** Debian's Chromium with fake camera and microphone; `args` are added to the usual flags. */
export function launchChromium(options?: { args?: string[] }): Promise<Browser>;

/** Opens `url` in a fresh context; console lines and page errors go to `messages` (after `label`). */
export function openPage(browser: Browser, url: string, messages?: string[], label?: string): Promise<Page>;
