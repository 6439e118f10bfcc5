// Debian's Chromium, headless, driven by playwright-core.
import { chromium } from 'playwright-core';
import { askShared, countOwnStart, sharedServices } from './shared.mjs';

export const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--use-fake-device-for-media-stream',
  '--use-fake-ui-for-media-stream',
];

// How this machine's Chromium is started with `args` (here, or as the run's shared browser).
export function chromiumLaunchOptions(args = chromiumArgs) {
  return { executablePath: process.env.KESTRO_CHROMIUM ?? '/usr/bin/chromium', headless: true, args };
}

// A Chromium with `args`. Inside a whole test run this is a connection to the run's shared Chromium
// started with the same arguments; its close() closes the contexts this file made and leaves the
// browser to the next file. Any other launch option starts a browser of the file's own.
export async function launchBrowser({ args = chromiumArgs, ...options } = {}) {
  if (sharedServices && Object.keys(options).length === 0) {
    const { wsEndpoint } = await askShared('/browser', { args });
    return chromium.connect(wsEndpoint);
  }
  await countOwnStart('browser');
  return chromium.launch({ ...chromiumLaunchOptions(args), ...options });
}

// A page in a fresh browser context (its own storage), with page errors collected.
export async function openPage(browser, url, { viewport = { width: 980, height: 720 } } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e));
  if (url) await page.goto(url);
  return page;
}

// Stops a page's fake clock (installed with page.clock.install) a moment ahead of its present; its
// timers then run only as far as the test moves it. The moment is widened while a busy machine lets
// the page's clock pass it before the pause arrives.
export async function pauseClock(page) {
  for (let margin = 50; ; margin *= 4) {
    try {
      return await page.clock.pauseAt((await page.evaluate(() => Date.now())) + margin);
    } catch (e) {
      if (!/past/.test(String(e?.message)) || margin > 10000) throw e;
    }
  }
}
