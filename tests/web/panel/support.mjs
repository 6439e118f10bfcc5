// What the panel's browser tests share: the loopback stack, panel pages, and the steps a person
// takes in the window (sign up, add a contact by name, send).
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage } from '../../support/browser.mjs';
import { repoRoot } from '../../support/config.mjs';
import { startStack } from '../../support/services.mjs';

export const artifactsDir = join(repoRoot, 'test-artifacts');

export async function startPanelStack(options) {
  const stack = await startStack(options);
  let browser;
  try {
    browser = await launchBrowser();
  } catch (e) {
    await stack.stop();
    throw e;
  }
  return {
    stack,
    browser,
    panelUrl: `${stack.pageUrl}messenger/`,
    async stop() {
      await browser.close();
      await stack.stop();
    },
  };
}

// A fresh person: own browser context (own storage), the panel loaded on its splash.
export async function openPanel(env, { viewport } = {}) {
  const page = await openPage(env.browser, env.panelUrl, viewport ? { viewport } : undefined);
  // Native confirm and prompt dialogs: accepted, with the answer queued by `answerPrompts`.
  page.promptAnswers = [];
  page.dialogs = [];
  page.on('dialog', async (d) => {
    page.dialogs.push({ type: d.type(), message: d.message(), defaultValue: d.defaultValue() });
    if (d.type() === 'prompt') {
      const answer = page.promptAnswers.shift();
      if (answer === null) await d.dismiss();
      else await d.accept(answer ?? d.defaultValue());
    } else {
      await d.accept();
    }
  });
  await page.waitForSelector('#splashActions:not([hidden])');
  return page;
}

export const answerPrompts = (page, ...answers) => page.promptAnswers.push(...answers);

export async function signUp(page, handle, password) {
  await page.click('#splashSignUpBtn');
  await page.fill('#createHandle', handle);
  await page.fill('#createPassword', password);
  await page.click('#useCreateBtn');
  await page.waitForSelector('#app.active');
  return identity(page);
}

// Reloads the panel and signs in again with a handle and password this page signed up with.
export async function signInAgain(page, handle, password) {
  await page.reload();
  await page.click('#splashSignInBtn');
  await page.fill('#signinHandle', handle);
  await page.fill('#signinPassword', password);
  await page.click('#signinBtn');
  await page.waitForSelector('#app.active');
}

export async function skipSignUp(page) {
  await page.click('#splashSignUpBtn');
  await page.click('#useQuickBtn');
  await page.click('#skipWordsDone');
  await page.waitForSelector('#app.active');
  return identity(page);
}

// The signed-in identity, as the bridge reports it.
export async function identity(page) {
  const st = await page.evaluate(() => window.ostravelle.invoke('status'));
  return { pkHex: st.pkHex, npub: st.npub };
}

// Registers `name` with the gateway stand-in (added to routes already set there).
export async function register(env, names) {
  const routes = {};
  for (const [name, npub] of Object.entries(names)) {
    routes[`/api/name/${name}.x`] = { status: 200, body: { records: { np: npub } } };
  }
  env.routes = { ...(env.routes || {}), ...routes };
  await env.stack.gateway.setRoutes(env.routes);
}

export async function addContact(page, text) {
  await page.click('#addBtn');
  await page.fill('#addName', text);
  await page.click('#addConfirm');
}

// Sends like a person does: waits until the previous send has finished (the button is busy
// while a send is out), then types and presses Enter.
export async function sendText(page, text) {
  await page.waitForSelector('#sendBtn:not([disabled])');
  await page.fill('#composeInput', text);
  await page.press('#composeInput', 'Enter');
}

// The person signed in on `page` accepts `pkHex` ahead of their first message or call: they are
// known, so what they send shows among the conversations rather than under Requests.
export async function accept(page, pkHex) {
  const res = await page.evaluate((pk) => window.ostravelle.invoke('acceptRequest', { peerPkHex: pk }), pkHex);
  if (!res.ok) throw new Error(`accepting ${pkHex}: ${res.err}`);
}

export const row = (page, pkHex) => page.locator(`#contactsList .contact[data-pk="${pkHex}"]`);

export function bubbles(page) {
  return page.$$eval('#thread .msg', (els) =>
    els.map((el) => ({
      text: el.querySelector('.msg-text').textContent,
      side: el.classList.contains('me') ? 'me' : 'them',
      layout: el.classList.contains('inline') ? 'inline' : 'stacked',
      glyph: el.querySelector('.glyph')?.textContent ?? null,
      glyphTitle: el.querySelector('.glyph')?.title ?? null,
    })),
  );
}

export async function screenshot(page, name) {
  mkdirSync(artifactsDir, { recursive: true });
  await page.screenshot({ path: join(artifactsDir, `${name}.png`) });
}
