// The conversation's guards: an input method's Enter never sends, reading back is not pulled
// to the bottom by a new message, and a failed send stays with Retry and Discard across reloads.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { addContact, bubbles, openPanel, row, sendText, signUp, startPanelStack } from './support.mjs';

const lines = (tag) => Array.from({ length: 12 }, (_, i) => `${tag} line ${i + 1}`).join('\n');
const scrollInfo = (page) =>
  page.$eval('#thread', (t) => ({ top: t.scrollTop, atBottom: t.scrollHeight - t.scrollTop - t.clientHeight <= 48 }));

async function signInAgain(page, handle, password) {
  await page.reload();
  await page.click('#splashSignInBtn');
  await page.fill('#signinHandle', handle);
  await page.fill('#signinPassword', password);
  await page.click('#signinBtn');
  await page.waitForSelector('#app.active');
}

describe('conversation guards', () => {
  let env, alice, bob, a, b;
  before(async () => {
    env = await startPanelStack();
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
