// Message requests in the panel: a stranger's ring does not ring (a known caller's ring goes on,
// the stranger hears busy) and leaves a missed call under Requests, with Accept, Call back and
// Block; a flood of messages from strangers stays under Requests with one summary notification
// while a contact's messages all arrive.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { relayUrls } from '../../support/config.mjs';
import { startStack } from '../../support/services.mjs';
import { handWrap, nowS, publishRaw, waitWhileProgressing } from '../bridge/support.mjs';
import { callPage, launchCallBrowser, newKey, openCallPanel, sleep, waitFor } from '../call/support.mjs';
import { generateSecretKey, getPublicKey } from 'nostr-tools/pure';
import { addContact, row, screenshot, signUp } from './support.mjs';

const skOf = (key) => Uint8Array.from(Buffer.from(key.skHex, 'hex'));
const requestsTab = (page) => page.locator('#requestsTab');
// The back button of the narrow layout, pressed also where it is out of sight.
const closeThread = (page) => page.evaluate(() => document.getElementById('backBtn').click());
const allTab = (page) => page.locator('#folderTabs .folder-tab', { hasText: 'All' });

// The panel behind a window the user is not looking at, with the desktop host's command facility
// standing in: every notification it is asked to show is recorded.
function backgroundWindow() {
  window.__notices = [];
  window.kestroHost = {
    invoke(name, payload) {
      if (name === 'notify') window.__notices.push(payload);
      return Promise.resolve({});
    },
    listen() {},
  };
  document.hasFocus = () => false;
}

describe('message requests', () => {
  let stack;
  let browser;
  let alice;
  let a;
  before(async () => {
    stack = await startStack();
    browser = await launchCallBrowser();
    alice = await openCallPanel(browser);
    a = await signUp(alice, 'alice', 'alice-pw');
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  test("Mum's ring goes on while Mallory's ring gets busy and lands under Requests; Block and Accept", async () => {
    const mumKey = newKey();
    const malloryKey = newKey();
    const trudyKey = newKey();
    const mum = await callPage(browser, mumKey, { knows: [a.pkHex] });
    const mallory = await callPage(browser, malloryKey, { knows: [a.pkHex] });
    await addContact(alice, mumKey.pkHex);
    await alice.waitForSelector('#threadHead:not([hidden])');
    await closeThread(alice);

    assert.deepEqual(await mum.evaluate((k) => KestroCall.startOutgoing(k, 'Alice', 'audio'), a.pkHex), { ok: true });
    await alice.waitPhase('ringing-in');
    assert.deepEqual(await mallory.evaluate((k) => KestroCall.startOutgoing(k, 'Alice', 'video'), a.pkHex), { ok: true });
    await mallory.waitPhase('ended');
    assert.equal(await mallory.evaluate(() => KestroCall.state.lastError), 'busy', 'Mallory hears busy');
    assert.equal(await alice.phase(), 'ringing-in');
    assert.equal(await alice.evaluate(() => KestroCall.state.peerPkHex), mumKey.pkHex, "Mum's ring goes on");
    await alice.control('Decline');
    await alice.waitPhase('idle');

    // Mallory's call is a missed call in a request, not among the conversations.
    await requestsTab(alice).waitFor();
    assert.equal(await requestsTab(alice).textContent(), 'Requests (1)');
    assert.equal(await row(alice, malloryKey.pkHex).count(), 0, 'not under All');
    await requestsTab(alice).click();
    await row(alice, malloryKey.pkHex).waitFor();
    assert.equal(await row(alice, malloryKey.pkHex).locator('.contact-sub').textContent(), 'Missed call');
    await row(alice, malloryKey.pkHex).click();
    await alice.waitForSelector('#requestBar:not([hidden])');
    assert.deepEqual(await alice.$$eval('#requestBar button', (els) => els.map((b) => b.textContent)), ['Accept', 'Call back', 'Block']);
    await screenshot(alice, 'request-missed-call');

    // Blocked: the conversation goes, and her next ring is neither rung nor answered.
    await alice.click('#requestBlock');
    await waitFor(async () => (await requestsTab(alice).textContent()) === 'Requests', { what: 'no requests left' });
    assert.equal(await row(alice, malloryKey.pkHex).count(), 0);
    assert.equal(await alice.textContent('#contactsList'), 'No message requests.');
    assert.deepEqual((await alice.evaluate(() => ostravelle.invoke('blockedPeers'))).peers, [malloryKey.pkHex]);
    await mallory.waitPhase('idle');
    await mallory.evaluate(() => (window.__phases.length = 0));
    await mallory.evaluate((k) => KestroCall.startOutgoing(k, 'Alice', 'audio'), a.pkHex);
    await sleep(1500);
    assert.equal(await mallory.phase(), 'ringing-out', 'no busy from a side that blocked her');
    assert.equal(await alice.phase(), 'idle');
    await allTab(alice).click();
    assert.equal(await requestsTab(alice).count(), 0);
    await mallory.control('End');

    // Accepted: the next ring of the same stranger rings.
    const trudy = await callPage(browser, trudyKey, { knows: [a.pkHex] });
    await trudy.evaluate((k) => KestroCall.startOutgoing(k, 'Alice', 'audio'), a.pkHex);
    await requestsTab(alice).waitFor();
    await trudy.control('End');
    await requestsTab(alice).click();
    await row(alice, trudyKey.pkHex).click();
    await alice.click('#requestAccept');
    await waitFor(async () => (await requestsTab(alice).textContent()) === 'Requests', { what: 'the request accepted' });
    await allTab(alice).click();
    assert.equal(await requestsTab(alice).count(), 0);
    await row(alice, trudyKey.pkHex).waitFor();
    await trudy.waitPhase('idle');
    await trudy.evaluate((k) => KestroCall.startOutgoing(k, 'Alice', 'audio'), a.pkHex);
    await alice.waitPhase('ringing-in');
    await alice.control('Decline');
    await alice.waitPhase('idle');
    for (const page of [mum, mallory, trudy]) await page.context().close();
  });

  test('5,000 messages from 500 strangers: under Requests with one summary notification, none of a contact\'s lost', async () => {
    const context = await browser.newContext({ viewport: { width: 980, height: 720 } });
    const page = await context.newPage();
    await page.addInitScript(backgroundWindow);
    await page.goto(`${stack.pageUrl}messenger/`);
    await page.waitForSelector('#splashActions:not([hidden])');
    const me = await signUp(page, 'nora', 'nora-pw-long');
    const mum = newKey();
    await addContact(page, mum.pkHex);
    await page.waitForSelector('#threadHead:not([hidden])');
    await closeThread(page);

    // Sent after the sign-in, so each is news; the contact's messages are spread through the flood.
    const t = nowS() + 1;
    while (nowS() < t) await sleep(50);
    const strangers = Array.from({ length: 500 }, () => generateSecretKey());
    const wraps = [];
    // Gift wraps are dated back at random by up to two days, as senders date them. The one-time
    // wrapping keys are a few reused, so that the flood is made in seconds.
    const wrapCreatedAt = () => t - Math.floor(Math.random() * 2 * 86400);
    const wrapperSk = (i) => strangers[(i * 7) % 500];
    for (let i = 0; i < 5000; i++) {
      if (i % 250 === 0) {
        const content = `from mum ${i / 250}`;
        wraps.push(handWrap({ authorSk: skOf(mum), recipientPk: me.pkHex, content, createdAt: t, wrapCreatedAt: wrapCreatedAt(), wrapperSk: wrapperSk(i + 1) }));
      }
      const authorSk = strangers[i % 500];
      wraps.push(handWrap({ authorSk, recipientPk: me.pkHex, content: `junk ${i}`, createdAt: t, wrapCreatedAt: wrapCreatedAt(), wrapperSk: wrapperSk(i) }));
    }
    const answers = await publishRaw(relayUrls[0], wraps);
    assert.equal(answers.filter(Boolean).length, 5020);

    // As long as it takes the machine, as long as messages keep being stored.
    const conversations = await waitWhileProgressing(async () => {
      const res = await page.evaluate(() => ostravelle.invoke('conversations'));
      const count = res.conversations.reduce((n, c) => n + c.count, 0);
      return { done: count === 5020, progress: count, value: res.conversations };
    }, { stepMs: 1000, what: 'storing the flood' });
    const fromMum = await page.evaluate((pk) => ostravelle.invoke('messagesWith', { peerPkHex: pk, limit: 100 }), mum.pkHex);
    assert.deepEqual(
      fromMum.messages.map((m) => m.text).sort(),
      Array.from({ length: 20 }, (_, i) => `from mum ${i}`).sort(),
      "every message of the contact",
    );
    const requests = conversations.filter((c) => c.request).map((c) => c.peerPkHex);
    assert.equal(requests.length, 500);
    assert.ok(!requests.includes(mum.pkHex));
    assert.deepEqual(new Set(requests), new Set(strangers.map((sk) => getPublicKey(sk))));

    await waitFor(async () => (await requestsTab(page).textContent().catch(() => '')) === 'Requests (500)', {
      timeoutMs: 30000,
      what: 'the Requests tab counting 500',
    });
    assert.equal(await row(page, mum.pkHex).count(), 1, "the contact's conversation under All");
    await requestsTab(page).click();
    await waitFor(async () => (await page.locator('#contactsList .contact').count()) === 500, { what: '500 requests listed' });
    assert.equal(await row(page, mum.pkHex).count(), 0);

    const notices = await page.evaluate(() => window.__notices);
    const tags = new Set(notices.map((n) => n.tag));
    assert.deepEqual([...tags].sort(), [`chat:${mum.pkHex}`, 'requests'].sort(), 'one for the contact, one for all requests');
    const summary = notices.filter((n) => n.tag === 'requests').at(-1);
    assert.deepEqual([summary.title, summary.body], ['Message requests', '500 new message requests']);
    await context.close();
  });
});
