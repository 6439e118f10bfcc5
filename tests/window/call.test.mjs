// A call between the real program window (the host's engine and its kestro:// origin) and a
// person using the panel in a browser page: the window rings from the thread head, audio flows
// both ways, and both conversations keep the call afterwards.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot } from '../support/config.mjs';
import { startStack } from '../support/services.mjs';
import { accept, register, row, signUp } from '../web/panel/support.mjs';
import {
  assertMediaFlows,
  instrument,
  launchCallBrowser,
  openCallPanel,
  readInbound,
  sleep,
} from '../web/call/support.mjs';
import { startDisplay, startKestro } from './harness.mjs';

const fill = (id, value) =>
  `(() => { const el = document.getElementById(${JSON.stringify(id)}); el.value = ${JSON.stringify(value)};
     el.dispatchEvent(new Event('input', { bubbles: true })); })()`;
const click = (selector) => `document.querySelector(${JSON.stringify(selector)}).click()`;
const callRowTexts = `[...document.querySelectorAll('#thread .call-row-text')].map((e) => e.textContent)`;

describe('a call from the program window', () => {
  let stack, browser, screen, app;
  before(async () => {
    stack = await startStack();
    browser = await launchCallBrowser();
    screen = await startDisplay();
    app = await startKestro(screen);
  });
  after(async () => {
    await app?.stop();
    await screen?.stop();
    await browser?.close();
    await stack?.stop();
  });

  test('the window calls a browser page: audio both ways, a history row on both sides', async () => {
    const s = app.session;
    // The window's page keeps its connections and capture tracks for the checks, as the browser
    // pages do; it is loaded again so the script runs before the page's own.
    await s.send('Page.enable', {});
    await s.send('Page.addScriptToEvaluateOnNewDocument', {
      source: `(${instrument})(${JSON.stringify({ relayOnly: false, host: null })})`,
    });
    await s.send('Page.reload', {});
    await s.waitFor(`!!window.__pcs && !!document.getElementById('splashActions') && !!window.KestroCall`, 30000).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await s.evaluate(`[location.href, !!window.__pcs, !!window.KestroCall, !!window.ostravelle]`))}`);
    });
    await s.evaluate(click('#splashSignUpBtn'));
    await s.evaluate(fill('createHandle', 'wendy'));
    await s.evaluate(fill('createPassword', 'window-pw'));
    await s.evaluate(click('#useCreateBtn'));
    await s.waitFor(`document.getElementById('app').classList.contains('active')`, 30000);
    const wendy = await s.evaluate(`window.ostravelle.invoke('status')`);

    const bob = await openCallPanel(browser);
    const b = await signUp(bob, 'bob', 'bob-pw');
    await register({ stack }, { wendy: wendy.npub, bob: b.npub });
    await accept(bob, wendy.pkHex);
    await s.evaluate(click('#addBtn'));
    await s.evaluate(fill('addName', 'bob'));
    await s.evaluate(click('#addConfirm'));
    await s.waitFor(`document.getElementById('threadName')?.textContent === 'bob.x'`, 20000);
    await s.evaluate(fill('composeInput', 'ringing you now'));
    await s.evaluate(click('#sendBtn'));
    await row(bob, wendy.pkHex).waitFor();
    await row(bob, wendy.pkHex).click();

    await s.evaluate(click('#headCallBtn'));
    // Limits a busy two-core machine meets: they end a wait that is stuck, not one that is slow.
    await bob.waitPhase('ringing-in', 60000);
    await bob.control('Accept');
    await bob.waitPhase('active', 60000);
    await s.waitFor(`KestroCall.state.phase === 'active'`, 60000);
    await assertMediaFlows(assert, bob);
    await s.waitFor(`(${readInbound})().then((c) => c && c.audioBytes > 0)`, 30000);
    const first = await s.evaluate(`(${readInbound})()`);
    await sleep(1000);
    const later = await s.evaluate(`(${readInbound})()`);
    assert.ok(later.audioBytes > first.audioBytes, `the window hears: ${first.audioBytes} → ${later.audioBytes}`);
    const shot = await s.send('Page.captureScreenshot', { format: 'png' });
    mkdirSync(join(repoRoot, 'test-artifacts', 'calls'), { recursive: true });
    writeFileSync(join(repoRoot, 'test-artifacts', 'calls', 'window-active.png'), Buffer.from(shot.data, 'base64'));

    await bob.control('End');
    await bob.waitPhase('idle', 30000);
    await s.waitFor(`KestroCall.state.phase === 'idle'`, 30000);
    await s.waitFor(`${callRowTexts}.length === 1`, 30000);
    assert.match((await s.evaluate(callRowTexts))[0], /^Outgoing audio call · 0:0\d$/);
    await bob.waitForSelector('#thread .call-row');
    assert.match(await bob.textContent('#thread .call-row-text'), /^Incoming audio call · 0:0\d$/);
    const left = await s.evaluate(`({
      open: window.__pcs.filter((p) => p.signalingState !== 'closed').length,
      live: window.__tracks.filter((t) => t.readyState === 'live').length,
    })`);
    assert.deepEqual(left, { open: 0, live: 0 }, 'the window keeps no connection and no live track');
  });
});
