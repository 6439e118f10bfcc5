// Debian's Chromium, headless, driven by playwright-core.
import { chromium } from 'playwright-core';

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

export function launchBrowser(options = {}) {
  return chromium.launch({
    executablePath: process.env.KESTRO_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: chromiumArgs,
    ...options,
  });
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
