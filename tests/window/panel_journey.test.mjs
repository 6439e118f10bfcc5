// One journey through the panel in the real program window (the host's engine and its kestro://
// origin): sign up, add a person by name, send, and receive the answer from that person, who uses
// the panel in a browser page served by kestro-serve; then the settings: copy the user id and
// see it as a QR code.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from '../support/browser.mjs';
import { repoRoot } from '../support/config.mjs';
import { startStack } from '../support/services.mjs';
import { accept, openPanel, register, row, sendText, signUp } from '../web/panel/support.mjs';
import { startDisplay, startKestro } from './harness.mjs';

// Page-side steps in the window: fields are filled the way typing does (value, then an input event).
const fill = (id, value) =>
  `(() => { const el = document.getElementById(${JSON.stringify(id)}); el.value = ${JSON.stringify(value)};
     el.dispatchEvent(new Event('input', { bubbles: true })); })()`;
const click = (selector) => `document.querySelector(${JSON.stringify(selector)}).click()`;

// A real click where the element shows, as a person gives it (the engine lets only such a click
// write the clipboard).
async function realClick(session, selector, button = 'left') {
  const at = await session.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
  for (const type of ['mousePressed', 'mouseReleased']) {
    await session.send('Input.dispatchMouseEvent', { type, x: at.x, y: at.y, button, clickCount: 1 });
  }
}

async function shoot(session, name) {
  const shot = await session.send('Page.captureScreenshot', { format: 'png' });
  mkdirSync(join(repoRoot, 'test-artifacts'), { recursive: true });
  writeFileSync(join(repoRoot, 'test-artifacts', `${name}.png`), Buffer.from(shot.data, 'base64'));
}

describe('panel journey in the program window', () => {
  let stack, browser, screen, app;
  before(async () => {
    stack = await startStack();
    browser = await launchBrowser();
    screen = await startDisplay();
    app = await startKestro(screen);
  });
  after(async () => {
    await app?.stop();
    await screen?.stop();
    await browser?.close();
    await stack?.stop();
  });

  test('sign up, add a person by name, send and receive', async () => {
    const s = app.session;
    await s.waitFor(`location.href === 'kestro://app/messenger/' && !!document.getElementById('splashActions')`);
    assert.equal(await s.evaluate(`document.body.className`), 'signed-out');

    await s.evaluate(click('#splashSignUpBtn'));
    await s.evaluate(fill('createHandle', 'wendy'));
    await s.evaluate(fill('createPassword', 'window-pw'));
    await s.evaluate(click('#useCreateBtn'));
    await s.waitFor(`document.getElementById('app').classList.contains('active')`, 30000);
    const wendy = await s.evaluate(`window.ostravelle.invoke('status')`);

    const env = { stack, browser, panelUrl: `${stack.pageUrl}messenger/` };
    const bob = await openPanel(env);
    const b = await signUp(bob, 'bob', 'bob-pw');
    await register(env, { wendy: wendy.npub, bob: b.npub });
    await accept(bob, wendy.pkHex);

    await s.evaluate(click('#addBtn'));
    await s.evaluate(fill('addName', 'bob'));
    await s.evaluate(click('#addConfirm'));
    await s
      .waitFor(`document.getElementById('threadName')?.textContent === 'bob.x'`, 20000)
      .catch(async (e) => {
        throw new Error(`${e.message}; add dialog says: ${await s.evaluate(`document.getElementById('addErr').textContent`)}`);
      });
    await s.evaluate(fill('composeInput', 'hello from the window <i>plain</i>'));
    await s.evaluate(click('#sendBtn'));
    await s.waitFor(`[...document.querySelectorAll('#thread .glyph')].some((g) => g.textContent === '✓')`, 20000);

    await row(bob, wendy.pkHex).locator('.badge').waitFor();
    await row(bob, wendy.pkHex).click();
    await bob.waitForSelector('#thread .msg.them');
    assert.equal(await bob.textContent('#thread .msg.them .msg-text'), 'hello from the window <i>plain</i>');
    await sendText(bob, 'hello back');

    await s.waitFor(`[...document.querySelectorAll('#thread .msg.them .msg-text')].some((t) => t.textContent === 'hello back')`, 20000);
    const seen = await s.evaluate(`[...document.querySelectorAll('#thread .msg')].map((m) => m.className)`);
    assert.deepEqual(seen, ['msg me stacked', 'msg them stacked']);
    assert.equal(await s.evaluate(`document.querySelectorAll('#thread i').length`), 0);

    await shoot(s, 'window-conversation');
  });

  test('open the settings, copy the user id, see the QR card', async () => {
    const s = app.session;
    const me = await s.evaluate(`window.ostravelle.invoke('status')`);
    await s.evaluate(click('#headMenuBtn'));
    await s.waitFor(`document.getElementById('settingsNpub').textContent === ${JSON.stringify(me.npub)}`, 10000);
    assert.equal(await s.evaluate(`document.getElementById('settingsTitle').textContent`), 'Account');
    // A real click, as a person gives it: the engine lets a click write the clipboard.
    const at = await s.evaluate(`(() => { const r = document.getElementById('copyNpubBtn').getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
    for (const type of ['mousePressed', 'mouseReleased']) {
      await s.send('Input.dispatchMouseEvent', { type, x: at.x, y: at.y, button: 'left', clickCount: 1 });
    }
    await s.waitFor(`document.getElementById('copyNpubBtn').textContent === 'Copied'`, 5000);
    // The id is on the desktop's clipboard, where other programs paste it from.
    assert.equal((await screen.x('xclip', ['-selection', 'clipboard', '-o'])).trim(), me.npub);

    await s.evaluate(click('#showQrBtn'));
    await s.waitFor(`!document.getElementById('qrLayer').hidden`, 5000);
    assert.equal(await s.evaluate(`document.getElementById('qrLabel').textContent`), me.npub);
    // The encoder comes from the program's own lib folder; a second opening draws with it.
    await s.waitFor(`(document.getElementById('showQrBtn').click(), document.getElementById('qrCanvas').dataset.drawn === 'qr')`, 10000);
    await shoot(s, 'window-qr-card');
  });

  test("the message menu's Copy and the peer dialog's rows copy to the desktop's clipboard", async () => {
    const s = app.session;
    const clipboard = async () => (await screen.x('xclip', ['-selection', 'clipboard', '-o'])).trim();
    await s.evaluate(click('#qrClose'));
    await s.evaluate(click('#settingsClose'));
    await s.waitFor(`!!document.querySelector('#thread .msg.them')`, 10000);
    await realClick(s, '#thread .msg.them .msg-text', 'right');
    await s.waitFor(`[...document.querySelectorAll('#popupMenu .popup-item')].some((b) => b.textContent === 'Copy')`, 5000);
    await s.evaluate(`[...document.querySelectorAll('#popupMenu .popup-item')].find((b) => b.textContent === 'Copy').id = 'copyItem'`);
    await realClick(s, '#copyItem');
    await waitForClipboard(clipboard, 'hello back');

    const peer = await s.evaluate(`(() => document.getElementById('threadName').textContent)()`);
    await realClick(s, '#headTap');
    await s.waitFor(`!!document.querySelector('#peerModal.show .peer-row[data-key="npub"] .peer-value')`, 5000);
    const npub = await s.evaluate(`document.querySelector('.peer-row[data-key="npub"] .peer-value').textContent`);
    assert.match(npub, /^npub1/, `the dialog of ${peer}`);
    await realClick(s, '.peer-row[data-key="npub"] .peer-value');
    await waitForClipboard(clipboard, npub);
  });
});

// The clipboard is written a moment after the click; this waits for the text (5 s at most).
async function waitForClipboard(read, expected) {
  let seen = '';
  for (let i = 0; i < 50; i++) {
    seen = await read().catch(() => '');
    if (seen === expected) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(seen, expected, 'the text on the clipboard');
}
