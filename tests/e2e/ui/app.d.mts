// Types of app.mjs for the TypeScript suites.
import type { Browser, Page } from 'playwright-core';

export const APP_DIR: string;
export function launchAppBrowser(): Promise<Browser>;
export function openApp(
  browser: Browser,
  options?: { width?: number; height?: number; messages?: string[]; label?: string; init?: string },
): Promise<Page>;
export function signIn(page: Page, name: string, code: string): Promise<void>;
export function createRoom(page: Page, name: string): Promise<void>;
export function createInvitation(page: Page): Promise<string>;
export function closeDialog(page: Page): Promise<void>;
export function join(page: Page): Promise<void>;
export function waitForPlayingCard(page: Page, name: string, timeout?: number): Promise<void>;
export { launchChromium, setting } from '../harness/browser.mjs';
