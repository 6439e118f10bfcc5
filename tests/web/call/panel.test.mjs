// Calls from the messenger panel: the thread head's buttons ring the open peer, an incoming ring
// shows over the panel, and every call leaves a history row in the conversation on this device,
// between the messages by time and across a reload.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot } from '../../support/config.mjs';
import { startStack } from '../../support/services.mjs';
import { accept, addContact, register, row, sendText, signUp } from '../panel/support.mjs';
import { nip19 } from 'nostr-tools';
import { assertMediaFlows, assertNothingLeft, launchCallBrowser, newKey, openCallPanel, waitFor } from './support.mjs';
import { afterCatchUps, caughtUpSince } from '../bridge/support.mjs';

const callRows = (page) =>
  page.$$eval('#thread > *', (els) =>
    els.map((el) => (el.classList.contains('call-row') ? `call: ${el.querySelector('.call-row-text').textContent}` : 'message')),
  );

describe('calls from the panel', () => {
  let stack;
  let browser;
  let alice;
  let bob;
  let a;
  let b;
  before(async () => {
    mkdirSync(join(repoRoot, 'test-artifacts', 'calls'), { recursive: true });
    stack = await startStack();
    browser = await launchCallBrowser();
    [alice, bob] = await Promise.all([openCallPanel(browser), openCallPanel(browser)]);
    a = await signUp(alice, 'alice', 'alice-pw');
    b = await signUp(bob, 'bob', 'bob-pw');
    const env = { stack };
    await register(env, { alice: a.npub, bob: b.npub });
    await accept(bob, a.pkHex);
    await addContact(alice, 'bob');
    await alice.waitForSelector('#threadHead:not([hidden])');
    await sendText(alice, 'hello before the call');
    await row(bob, a.pkHex).waitFor();
    await row(bob, a.pkHex).click();
    await bob.waitForSelector('#threadHead:not([hidden])');
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  test('Voice call rings the open peer over the panel; both conversations keep the call', async () => {
    await alice.click('#headCallBtn');
    await bob.waitPhase('ringing-in');
    assert.equal(await bob.textContent('.hc-name'), await bob.textContent('#threadName'), "the panel's label");
    await bob.control('Accept');
    await Promise.all([alice.waitPhase('active'), bob.waitPhase('active')]);
    await assertMediaFlows(assert, alice);
    await assertMediaFlows(assert, bob);
    await bob.keyboard.press('Escape');
    await bob.screenshot({ path: join(repoRoot, 'test-artifacts', 'calls', 'pill-over-panel.png') });
    await alice.control('End');
    await Promise.all([alice.waitPhase('idle'), bob.waitPhase('idle')]);
    for (const [page, text] of [[alice, 'Outgoing audio call'], [bob, 'Incoming audio call']]) {
      await waitFor(async () => (await callRows(page)).length === 2, { what: 'the call row' });
      const rows = await callRows(page);
      assert.equal(rows[0], 'message');
      assert.match(rows[1], new RegExp(`^call: ${text} · 0:0\\d$`));
      await assertNothingLeft(assert, page);
    }
    assert.equal(await row(bob, a.pkHex).locator('.badge').count(), 0, 'a call row is no unread message');
  });

  test('a declined and a missed ring are kept as rows on the side that was rung', async () => {
    await alice.click('#headVideoBtn');
    await bob.waitPhase('ringing-in');
    assert.equal(await bob.textContent('.hc-status'), 'Incoming video call…');
    await bob.control('Decline');
    await alice.waitPhase('idle');
    await alice.click('#headCallBtn');
    await bob.waitPhase('ringing-in');
    await alice.control('End');
    await bob.waitPhase('idle');
    await waitFor(async () => (await callRows(bob)).length === 4, { what: 'two more rows' });
    assert.deepEqual((await callRows(bob)).slice(2), ['call: Declined call', 'call: Missed call']);
    // The caller keeps what became of her calls: the decline reaches her as "busy", as the wire says it.
    await waitFor(async () => (await callRows(alice)).length === 4, { what: "the caller's rows" });
    assert.deepEqual((await callRows(alice)).slice(2), ['call: Busy', 'call: No answer']);
    await bob.screenshot({ path: join(repoRoot, 'test-artifacts', 'calls', 'history-rows.png') });
  });

  test('after a reload the rows stay, and the relays replaying the last minute ring nothing again', async () => {
    const since = await afterCatchUps(bob, b.pkHex);
    await bob.reload();
    await bob.click('#splashSignInBtn');
    await bob.fill('#signinHandle', 'bob');
    await bob.fill('#signinPassword', 'bob-pw');
    await bob.click('#signinBtn');
    await bob.waitForSelector('#app.active');
    // The relays have handed back every call signal of the last minute, the declined ring's Offer too.
    await caughtUpSince(bob, b.pkHex, since);
    assert.equal(await bob.phase(), 'idle');
    await row(bob, a.pkHex).click();
    await waitFor(async () => (await callRows(bob)).length === 4, { what: 'the rows after a reload' });
    for (const page of [alice, bob]) assert.deepEqual(page.errors.map(String), []);
  });

  test('the caller adds a person from her contacts through the overlay', async () => {
    assert.equal(await alice.evaluate(() => window.KESTRO_GROUP_CALLS_ENABLED), true, 'the panel allows adding people');
    const carol = newKey();
    await register({ stack }, { alice: a.npub, bob: b.npub, carol: nip19.npubEncode(carol.pkHex) });
    await addContact(alice, 'carol');
    await row(alice, carol.pkHex).waitFor();
    const carolLabel = await row(alice, carol.pkHex).locator('.contact-name').textContent();
    await row(alice, b.pkHex).click();
    await alice.click('#headCallBtn');
    await bob.waitPhase('ringing-in');
    await bob.control('Accept');
    await Promise.all([alice.waitPhase('active'), bob.waitPhase('active')]);
    await alice.control('Add participant');
    await alice.waitForSelector('.hc-picker:not([hidden])');
    assert.deepEqual(await alice.$$eval('.hc-picker-item', (bs) => bs.map((x) => x.textContent)), [carolLabel], 'Bob is in the call already');
    await alice.screenshot({ path: join(repoRoot, 'test-artifacts', 'calls', 'panel-add-person.png') });
    await alice.click('.hc-picker-item');
    await waitFor(async () => (await alice.$$('.hc-tiles .hc-tile')).length === 3, { what: 'three tiles' });
    assert.equal(await alice.textContent('.hc-tiles .hc-tile:last-child .hc-tile-sub'), 'Ringing…');
    await alice.control('Leave');
    await Promise.all([alice.waitPhase('idle'), bob.waitPhase('idle')]);
    for (const page of [alice, bob]) await assertNothingLeft(assert, page);
    for (const page of [alice, bob]) assert.deepEqual(page.errors.map(String), []);
  });

  test('a call button during a call, or as it ends, says why nothing rings, and can show the call', async () => {
    await row(alice, b.pkHex).click();
    await alice.click('#headCallBtn');
    await bob.waitPhase('ringing-in');
    await bob.control('Accept');
    await Promise.all([alice.waitPhase('active'), bob.waitPhase('active')]);
    await alice.keyboard.press('Escape');
    await waitFor(() => alice.evaluate(() => window.KestroCall.state.minimized === true), { what: 'the pill' });
    await alice.click('#headVideoBtn');
    await alice.waitForSelector('#toast.show');
    assert.equal(await alice.textContent('#toast'), 'You are already in a callShow call');
    await alice.click('#toast .toast-action');
    await waitFor(() => alice.evaluate(() => window.KestroCall.state.minimized === false), { what: 'the call shown again' });
    assert.equal(await alice.phase(), 'active', 'the call went on');
    await alice.control('End');
    await alice.waitPhase('ended');
    await alice.evaluate(() => document.getElementById('headCallBtn').click());
    assert.equal(await alice.textContent('#toast'), 'The last call is still ending');
    await Promise.all([alice.waitPhase('idle'), bob.waitPhase('idle')]);
  });

  test('a missed ring from someone new gives them a conversation at the top, unread until opened', async () => {
    const dave = await openCallPanel(browser);
    const d = await signUp(dave, 'dave', 'dave-pw');
    await register({ stack }, { alice: a.npub, bob: b.npub, dave: d.npub });
    await accept(bob, d.pkHex);
    await addContact(dave, 'bob');
    await dave.waitForSelector('#threadHead:not([hidden])');
    await row(bob, a.pkHex).click();
    assert.equal(await row(bob, d.pkHex).count(), 0, 'no conversation with Dave yet');
    await dave.click('#headCallBtn');
    await bob.waitPhase('ringing-in');
    await dave.control('End');
    await Promise.all([dave.waitPhase('idle'), bob.waitPhase('idle')]);
    await row(bob, d.pkHex).locator('.badge').waitFor();
    assert.equal(await row(bob, d.pkHex).locator('.badge').textContent(), '1');
    assert.equal(await row(bob, d.pkHex).locator('.contact-sub').textContent(), 'Missed call');
    assert.equal(await bob.$eval('#contactsList .contact', (el) => el.dataset.pk), d.pkHex, 'at the top of the list');
    await row(bob, d.pkHex).click();
    await waitFor(async () => (await row(bob, d.pkHex).locator('.badge').count()) === 0, { what: 'read once opened' });
    assert.deepEqual(await callRows(bob), ['call: Missed call']);
    assert.deepEqual(await callRows(dave), ['call: No answer']);
    await dave.context().close();
  });

  test('a ring over an open modal can be answered: the overlay stays above every panel layer', async () => {
    await row(bob, a.pkHex).click();
    const before = (await callRows(bob)).length;
    await bob.click('#folderTabs .folder-tab.new');
    await bob.waitForSelector('#newFolderModal:not([hidden])');
    await alice.click('#headCallBtn');
    await bob.waitPhase('ringing-in');
    // A click lands only on the element on top at that point, so this fails while the modal covers it.
    await bob.control('Decline');
    await Promise.all([alice.waitPhase('idle'), bob.waitPhase('idle')]);
    await bob.click('#nfCancel');
    await bob.waitForSelector('#newFolderModal', { state: 'hidden' });
    await waitFor(async () => (await callRows(bob)).length === before + 1, { what: 'the declined row' });
  });

  // Last: Bob leaves signed in as someone else.
  test('signing out during a call hangs it up first; the next identity starts with no call and no rows', async () => {
    await row(bob, a.pkHex).click();
    await alice.click('#headCallBtn');
    await bob.waitPhase('ringing-in');
    await bob.control('Accept');
    await Promise.all([alice.waitPhase('active'), bob.waitPhase('active')]);
    await bob.keyboard.press('Escape');
    await bob.click('#headMenuBtn');
    await bob.click('#rowSignOut');
    await bob.waitForSelector('#signin.active');
    assert.equal(await bob.phase(), 'idle', "the call did not outlive Bob's sign-out");
    await alice.waitPhase('ended');
    assert.equal(await alice.evaluate(() => KestroCall.state.lastError), 'signed-out', 'Alice was told');
    await alice.waitPhase('idle');
    await assertNothingLeft(assert, bob);
    const rowsOf = (pk) => bob.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? '[]'), `kestro.${pk}.calls`);
    assert.match((await rowsOf(b.pkHex)).at(-1).text, /^Incoming audio call · 0:\d\d$/, "the call's row is Bob's");
    // Another account on the same page, without a reload.
    await bob.evaluate(() => [...document.querySelectorAll('.signinBack')].find((el) => el.offsetParent)?.click());
    await bob.waitForSelector('#splashActions:not([hidden])');
    const next = await signUp(bob, 'robert', 'robert-pw');
    assert.equal(await bob.phase(), 'idle');
    assert.deepEqual(await rowsOf(next.pkHex), [], 'no row carried over');
  });
});
