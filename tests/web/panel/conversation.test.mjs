// Two people in two browser contexts hold a conversation through the panel: adding by name,
// sending, unread counts, bubbles and their marks, folders, local deletion, the narrow layout.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  accept,
  addContact,
  bubbles,
  openPanel,
  register,
  row,
  screenshot,
  sendText,
  signInAgain,
  signUp,
  startPanelStack,
} from './support.mjs';
import { afterCatchUps, caughtUpSince } from '../bridge/support.mjs';

// Whether the read mark of `peer` has reached the message of that text (run in the page).
const readUpTo = async ({ peer, text }) => {
  const { messages, readState } = await window.ostravelle.invoke('inbox');
  const m = messages.find((r) => r.text === text);
  return Boolean(m) && readState[peer] >= m.createdAt;
};

const waitText = (page, selector, text) =>
  page.waitForFunction(([s, t]) => document.querySelector(s)?.textContent === t, [selector, text]);

describe('a conversation between two people', () => {
  let env, alice, bob, a, b;
  before(async () => {
    env = await startPanelStack({ own: true }); // a test stops the relays
    alice = await openPanel(env);
    bob = await openPanel(env);
    a = await signUp(alice, 'alice', 'alice-pw');
    b = await signUp(bob, 'bob', 'bob-pw');
    await register(env, { alice: a.npub, bob: b.npub });
    await accept(bob, a.pkHex);
  });
  after(async () => {
    await env?.stop();
  });

  test('adding an unregistered name fails in the dialog, a registered one opens its thread', async () => {
    await addContact(alice, 'nobody');
    await waitText(alice, '#addErr', 'nobody.x: no on-chain registration');
    assert.ok(await alice.isVisible('#addModal'));
    await alice.click('#addCancel');
    assert.ok(!(await alice.isVisible('#addModal')));

    await addContact(alice, 'bob');
    await alice.waitForSelector('#threadHead:not([hidden])');
    assert.ok(!(await alice.isVisible('#addModal')));
    assert.equal(await alice.textContent('#threadName'), 'bob.x');
    assert.equal(await alice.textContent('#threadSub'), b.npub.slice(0, 16) + '…' + b.npub.slice(-6));
    assert.equal(await alice.textContent('#headAvatar'), 'B');
    assert.equal(await alice.textContent('#thread'), 'No messages yet. Say hi.');
    assert.equal(await row(alice, b.pkHex).locator('.contact-sub').textContent(), 'No messages yet');
    assert.equal(await alice.getAttribute('#sendBtn', 'data-mode'), 'mic');
  });

  test('sending: inline up to 27 characters, stacked from 28 or with a line break, ✓ once sent', async () => {
    const short = 'x'.repeat(27);
    const long = 'y'.repeat(28);
    await sendText(alice, short);
    assert.equal(await alice.inputValue('#composeInput'), '');
    await sendText(alice, long);
    await alice.waitForSelector('#sendBtn:not([disabled])');
    await alice.fill('#composeInput', 'first line');
    await alice.press('#composeInput', 'Shift+Enter');
    await alice.type('#composeInput', 'second');
    assert.equal(await alice.getAttribute('#sendBtn', 'data-mode'), 'send');
    await alice.click('#sendBtn');
    await alice.waitForFunction(() => [...document.querySelectorAll('#thread .glyph')].filter((g) => g.textContent === '✓').length === 3);
    assert.deepEqual(
      (await bubbles(alice)).map(({ text, side, layout, glyph, glyphTitle }) => [text, side, layout, glyph, glyphTitle]),
      [
        [short, 'me', 'inline', '✓', 'sent'],
        [long, 'me', 'stacked', '✓', 'sent'],
        ['first line\nsecond', 'me', 'stacked', '✓', 'sent'],
      ],
    );
    assert.equal(await row(alice, b.pkHex).locator('.contact-sub').textContent(), 'You: first line second');
  });

  test('the other side sees the chat with an unread badge, opening clears it, the answer arrives', async () => {
    const fromAlice = row(bob, a.pkHex);
    await fromAlice.locator('.badge').waitFor();
    await bob.waitForFunction((pk) => document.querySelector(`.contact[data-pk="${pk}"] .badge`)?.textContent === '3', a.pkHex);
    assert.ok(await fromAlice.evaluate((el) => el.classList.contains('unread')));
    // Not a contact of Bob's: labelled by the name Alice picked at sign-up, her profile's.
    await waitText(bob, `.contact[data-pk="${a.pkHex}"] .contact-name`, 'alice');
    await fromAlice.click();
    await waitText(bob, '#threadName', 'alice');
    await bob.waitForSelector(`.contact.active[data-pk="${a.pkHex}"]`);
    assert.equal(await fromAlice.locator('.badge').count(), 0);
    const seen = await bubbles(bob);
    assert.deepEqual(seen.map((m) => [m.side, m.layout, m.glyph]), [
      ['them', 'stacked', null],
      ['them', 'stacked', null],
      ['them', 'stacked', null],
    ]);

    await sendText(bob, 'hi alice');
    // Alice has the thread open in front of her: the message is read as it arrives.
    await alice.waitForFunction(() => [...document.querySelectorAll('#thread .msg.them')].some((m) => m.textContent.startsWith('hi alice')));
    await alice.waitForFunction(readUpTo, { peer: b.pkHex, text: 'hi alice' });
    await alice.waitForFunction((pk) => !document.querySelector(`.contact[data-pk="${pk}"] .badge`), b.pkHex);
    await screenshot(alice, 'app-conversation');

    // Behind another window it counts as unread until the window comes back to the front.
    await alice.evaluate(() => {
      document.hasFocus = () => false;
    });
    // Read marks are whole seconds: the next message comes in a later one.
    await new Promise((r) => setTimeout(r, 1100));
    await sendText(bob, 'still there?');
    await alice.waitForFunction((pk) => document.querySelector(`.contact[data-pk="${pk}"] .badge`)?.textContent === '1', b.pkHex);
    await alice.evaluate(() => {
      delete document.hasFocus;
      window.dispatchEvent(new Event('focus'));
    });
    await alice.waitForFunction(readUpTo, { peer: b.pkHex, text: 'still there?' });
    await alice.waitForFunction((pk) => !document.querySelector(`.contact[data-pk="${pk}"] .badge`), b.pkHex);
  });

  test('markup in a message shows as literal text', async () => {
    const text = '<b>bold</b> <img src=x onerror="window.__owned=1"> &amp;';
    await sendText(bob, text);
    await alice.waitForFunction((t) => [...document.querySelectorAll('#thread .msg-text')].some((m) => m.textContent === t), text);
    assert.equal(await alice.locator('#thread b, #thread img, #contactsList b, #contactsList img').count(), 0);
    assert.equal(await alice.evaluate(() => window.__owned), undefined);
    assert.equal(await row(alice, b.pkHex).locator('.contact-sub').textContent(), text);
  });

  test('folders: a chat moved into a folder leaves All and comes back when the folder is deleted', async () => {
    await alice.click('#folderTabs .folder-tab.new');
    await alice.fill('#nfName', 'Work');
    await alice.click('#nfConfirm');
    await waitText(alice, '#folderTabs .folder-tab.active', 'Work');
    assert.equal(await alice.textContent('#contactsList'), 'No conversations in this folder.\nLong-press a chat to move it here.');

    await alice.click('#folderTabs .folder-tab >> text=All');
    await row(alice, b.pkHex).click({ button: 'right' });
    await alice.click('#popupMenu >> text=Move to folder…');
    const rows = await alice.$$eval('#moveMenu .popup-item', (els) => els.map((e) => e.textContent));
    assert.deepEqual(rows, ['✓ All (no folder)', '   Work', '+ New folder…']);
    await alice.click('#moveMenu >> text=Work');
    await waitText(alice, '#contactsList', 'No conversations yet.\nPress + to add one.');
    await alice.click('#folderTabs .folder-tab >> text=Work');
    await row(alice, b.pkHex).waitFor();
    const stored = await alice.evaluate(() => JSON.parse(localStorage.getItem('kestro.chatFolders')));
    const folders = await alice.evaluate(() => JSON.parse(localStorage.getItem('kestro.folders')));
    assert.equal(stored[b.pkHex], folders[0].id);

    await alice.click('#headMenuBtn');
    await alice.click('.settings-row[data-pane="folders"]');
    await alice.click('#foldersMgr .folder-mgr-row >> text=Delete');
    await alice.click('#settingsClose');
    await waitText(alice, '#folderTabs .folder-tab.active', 'All');
    assert.equal(await alice.locator('#folderTabs .folder-tab').count(), 2);
    await row(alice, b.pkHex).waitFor();
  });

  test('local deletion of a message and of a chat stays after a reload', async () => {
    const victim = bob.locator('#thread .msg', { hasText: 'hi alice' });
    await victim.click({ button: 'right' });
    await bob.click('#popupMenu >> text=Delete locally');
    await victim.waitFor({ state: 'detached' });
    assert.ok(bob.dialogs.some((d) => d.message.startsWith('Delete this message from this device?\n\n')));
    assert.equal((await bubbles(bob)).length, 5);

    await bob.click('#headMoreBtn');
    await bob.click('#popupMenu >> text=Delete chat locally');
    await row(bob, a.pkHex).waitFor({ state: 'detached' });
    assert.ok(await bob.isVisible('#threadPlaceholder'));

    const since = await afterCatchUps(bob, b.pkHex);
    await signInAgain(bob, 'bob', 'bob-pw');
    // The relays have replayed what they hold; the deleted chat must not come back.
    await caughtUpSince(bob, b.pkHex, since);
    assert.equal(await row(bob, a.pkHex).count(), 0);
    assert.equal(await bob.textContent('#contactsList'), 'No conversations yet.\nPress + to add one.');
  });

  test('a narrow window shows one pane at a time', async () => {
    await alice.setViewportSize({ width: 541, height: 720 });
    assert.ok(await alice.isVisible('.contacts-pane'));
    assert.ok(await alice.isVisible('.thread-pane'));
    assert.ok(await alice.isVisible('#colSplitter'));

    await alice.setViewportSize({ width: 540, height: 720 });
    assert.ok(!(await alice.isVisible('.contacts-pane')), 'the open thread fills the window');
    assert.ok(await alice.isVisible('#backBtn'));
    assert.ok(!(await alice.isVisible('#colSplitter')));
    await screenshot(alice, 'narrow-thread');
    await alice.click('#backBtn');
    assert.ok(await alice.isVisible('.contacts-pane'));
    assert.ok(!(await alice.isVisible('.thread-pane')));
    await screenshot(alice, 'narrow-list');
    await row(alice, b.pkHex).click();
    await alice.waitForSelector('.thread-pane', { state: 'visible' });
    assert.ok(!(await alice.isVisible('.contacts-pane')));
    await alice.setViewportSize({ width: 980, height: 720 });
  });

  test('a send that no relay accepts shows "!"', async () => {
    await Promise.all(env.stack.relays.map((r) => r.stop()));
    await sendText(alice, 'into the void');
    await alice.waitForFunction(() => [...document.querySelectorAll('#thread .glyph')].some((g) => g.textContent === '!'));
    const last = (await bubbles(alice)).at(-1);
    assert.deepEqual([last.text, last.glyph, last.glyphTitle], ['into the void', '!', 'send failed']);
    assert.equal(await alice.isDisabled('#sendBtn'), false);
  });
});
