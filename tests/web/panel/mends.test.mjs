// The conversation's guards: an input method's Enter never sends, reading back is not pulled
// to the bottom by a new message, and a failed send stays with Retry and Discard across reloads.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { addContact, bubbles, openPanel, row, sendText, signInAgain, signUp, skipSignUp, startPanelStack } from './support.mjs';

const lines = (tag) => Array.from({ length: 12 }, (_, i) => `${tag} line ${i + 1}`).join('\n');
const scrollInfo = (page) =>
  page.$eval('#thread', (t) => ({ top: t.scrollTop, atBottom: t.scrollHeight - t.scrollTop - t.clientHeight <= 48 }));

describe('conversation guards', () => {
  let env, alice, bob, a, b;
  before(async () => {
    env = await startPanelStack({ own: true }); // a test stops the relays
    alice = await openPanel(env, { viewport: { width: 900, height: 460 } });
    bob = await openPanel(env);
    a = await signUp(alice, 'alice', 'alice-pw');
    b = await signUp(bob, 'bob', 'bob-pw');
    await addContact(alice, b.pkHex);
    await addContact(bob, a.pkHex);
    await alice.waitForSelector('#threadHead:not([hidden])');
    await bob.waitForSelector('#threadHead:not([hidden])');
  });
  after(async () => {
    await env?.stop();
  });

  test('Enter while an input method composes does not send', async () => {
    await alice.fill('#composeInput', 'にほん');
    await alice.$eval('#composeInput', (el) => {
      for (const init of [{ isComposing: true }, { keyCode: 229 }]) {
        el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...init }));
      }
    });
    await alice.waitForTimeout(300);
    assert.equal((await bubbles(alice)).length, 0);
    assert.equal(await alice.inputValue('#composeInput'), 'にほん');
    await alice.press('#composeInput', 'Enter');
    await alice.waitForFunction(() => document.querySelectorAll('#thread .msg.me').length === 1);
  });

  test('a new message does not pull a reader away from older ones; the marker leads down', async () => {
    for (const tag of ['one', 'two', 'three']) await sendText(bob, lines(tag));
    await alice.waitForFunction(() => [...document.querySelectorAll('#thread .msg-text')].some((m) => m.textContent.startsWith('three')));
    assert.ok((await scrollInfo(alice)).atBottom, 'the open conversation follows while at the bottom');

    await alice.$eval('#thread', (t) => (t.scrollTop = 0));
    await sendText(bob, lines('four'));
    await alice.waitForSelector('#thread .new-marker');
    assert.deepEqual(await scrollInfo(alice), { top: 0, atBottom: false });
    assert.equal(await alice.textContent('#thread .new-marker'), 'new messages');
    await alice.click('#thread .new-marker');
    assert.ok((await scrollInfo(alice)).atBottom);
    assert.equal(await alice.locator('#thread .new-marker').count(), 0);

    // The user's own message always shows.
    await alice.$eval('#thread', (t) => (t.scrollTop = 0));
    await sendText(alice, 'mine');
    await alice.waitForFunction(() => [...document.querySelectorAll('#thread .msg.me .msg-text')].some((m) => m.textContent === 'mine'));
    await alice.waitForFunction(() => {
      const t = document.getElementById('thread');
      return t.scrollHeight - t.scrollTop - t.clientHeight <= 48;
    });
  });

  test('a failed send stays, with Retry and Discard, across a reload', async () => {
    await Promise.all(env.stack.relays.map((r) => r.stop()));
    await sendText(alice, 'lost words');
    const failed = alice.locator('#thread .msg.me', { hasText: 'lost words' });
    await failed.locator('.glyph.failed').waitFor();
    assert.deepEqual(await failed.locator('.msg-action').allTextContents(), ['Retry', 'Discard']);
    // A short bubble keeps its text on one line and wraps the buttons onto the next.
    assert.deepEqual(await failed.evaluate((el) => [el.classList.contains('inline'), getComputedStyle(el).flexWrap]), [true, 'wrap']);

    await signInAgain(alice, 'alice', 'alice-pw');
    await row(alice, b.pkHex).click();
    await failed.locator('.glyph.failed').waitFor();
    // Retry while still offline: the message fails again, once.
    await failed.locator('.msg-action >> text=Retry').click();
    await alice.waitForFunction(() => document.querySelectorAll('#thread .msg .glyph.failed').length === 1);
    assert.equal(await failed.count(), 1);

    await failed.locator('.msg-action >> text=Discard').click();
    await failed.waitFor({ state: 'detached' });
    await signInAgain(alice, 'alice', 'alice-pw');
    await row(alice, b.pkHex).click();
    await alice.waitForSelector('#thread .msg');
    assert.equal(await failed.count(), 0);
    assert.deepEqual(alice.errors, []);
  });
});

// A stand-in for the desktop host: answers app_info, and lets the test push updater events.
function hostStandIn() {
  const handlers = [];
  window.__emit = (payload) => handlers.forEach((h) => h({ event: 'kestro-updater', payload }));
  window.kestroHost = {
    invoke: (command) => (command === 'app_info' ? Promise.resolve({ version: '1.0.0' }) : new Promise(() => {})),
    listen(channel, handler) {
      if (channel === 'kestro-updater') handlers.push(handler);
      return Promise.resolve(() => {});
    },
  };
}

describe('the update banner in the panel', () => {
  let env, page;
  before(async () => {
    env = await startPanelStack();
    const context = await env.browser.newContext({ viewport: { width: 980, height: 720 } });
    await context.addInitScript(hostStandIn);
    page = await context.newPage();
    await page.goto(env.panelUrl);
    await skipSignUp(page);
  });
  after(async () => {
    await env?.stop();
  });

  test('a failed launch check shows only in the About pane, in plain words with the updater\'s on request', async () => {
    await page.evaluate(() => window.__emit({ state: 'failed', message: 'check: Could not resolve host: updates.invalid' }));
    assert.equal(await page.isVisible('#updaterBanner'), false);
    await page.click('#headMenuBtn');
    await page.click('.settings-row[data-pane="about"]');
    assert.equal(await page.textContent('#pfCheckUpdateStatus'), "Couldn't check for updates. You may be offline.");
    assert.equal(await page.isVisible('#pfCheckUpdateDetail'), false, 'the detail waits for a click');
    await page.click('#pfCheckUpdateDetails summary');
    assert.equal(await page.textContent('#pfCheckUpdateDetail'), 'check: Could not resolve host: updates.invalid');
    await page.click('#settingsClose');
  });

  test('the banner makes room: nothing of the panel is behind it', async () => {
    await page.evaluate(() => window.__emit({ state: 'available', version: '2.0.0', current: '1.0.0' }));
    await page.waitForSelector('#updaterBanner:not([hidden])');
    const bottom = await page.$eval('#updaterBanner', (b) => b.getBoundingClientRect().bottom);
    for (const sel of ['#headMenuBtn', '#search']) {
      const top = await page.$eval(sel, (e) => e.getBoundingClientRect().top);
      assert.ok(top >= bottom, `${sel} at ${top}, banner ends at ${bottom}`);
    }
    await page.click('#updClose');
    await page.waitForFunction(() => document.getElementById('search').getBoundingClientRect().top < 60);
  });
});
