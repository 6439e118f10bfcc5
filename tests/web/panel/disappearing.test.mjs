// Disappearing messages between the panel and another NIP-17 client (nostr-tools): the timer set
// from the conversation menu reaches the other client and its messages carry an expiry on the
// rumor and the wrap; the other client's timer reaches the panel; a message that expires leaves
// the thread, the list and the store at its time; one that arrives expired is never shown.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { unwrapEvent } from 'nostr-tools/nip59';
import { npubEncode } from 'nostr-tools/nip19';
import { relayUrls } from '../../support/config.mjs';
import { newKey, nowS, queryRaw, waitFor } from '../bridge/support.mjs';
import { otherClient } from '../bridge/other-client.mjs';
import { addContact, bubbles, openPanel, sendText, signUp, startPanelStack } from './support.mjs';

const [R1] = relayUrls;
const tagOf = (tags, name) => tags.find((t) => t[0] === name)?.[1];
const notices = (page) => page.$$eval('#thread .thread-notice', (els) => els.map((e) => e.textContent));
const texts = async (page) => (await bubbles(page)).map((b) => b.text);

// The wraps that reached `peer` from `from`, each with its rumor.
async function wrapsFor(peer, from) {
  const wraps = await queryRaw(R1, { kinds: [1059], '#p': [peer.pkHex] });
  return wraps.map((wrap) => ({ wrap, rumor: unwrapEvent(wrap, peer.sk) })).filter((w) => w.rumor.pubkey === from);
}

async function pickTimer(page, label) {
  await page.click('#headMoreBtn');
  await page.click('.popup-item:has-text("Disappearing messages")');
  await page.click(`#timerMenu .popup-item:has-text("${label}")`);
}

describe('disappearing messages', () => {
  let env;
  before(async () => {
    env = await startPanelStack();
  });
  after(async () => {
    await env?.stop();
  });

  test('the timer both ways: its notice in the thread, and expiry on what is sent with it', async () => {
    const page = await openPanel(env);
    const me = await signUp(page, 'dina', 'dina-pw-long');
    const peer = otherClient(newKey());
    await addContact(page, npubEncode(peer.pkHex));
    await page.waitForSelector('#threadHead:not([hidden])');

    await pickTimer(page, '5 minutes');
    await page.waitForFunction(() => [...document.querySelectorAll('#thread .thread-notice')].length === 1);
    assert.deepEqual(await notices(page), ['You set messages to disappear after 5 minutes']);
    const timerMessage = await peer.waitFor((r) => tagOf(r.tags, 'disappearing') === '300', 'the timer message at the other client');
    assert.match(timerMessage.content, /disappear after 5 minutes/, 'other clients show the text as it is');

    const sentAt = nowS();
    await sendText(page, 'this one disappears');
    const sent = await waitFor(async () => (await wrapsFor(peer, me.pkHex)).find((w) => w.rumor.content === 'this one disappears'), {
      what: 'the message with its expiry',
      timeoutMs: 60000,
    });
    const expiry = Number(tagOf(sent.rumor.tags, 'expiration'));
    assert.ok(expiry >= sentAt + 300 && expiry <= nowS() + 300, `rumor expiry ${expiry}`);
    assert.equal(tagOf(sent.wrap.tags, 'expiration'), String(expiry), 'the wrap says so too, for the relays');
    await page.waitForSelector('#thread .msg.me .msg-expiry');

    // The other client turns it to an hour: the panel follows, and says who did.
    await peer.send([me.pkHex], { content: 'Disappearing messages: 1 hour', tags: [['disappearing', '3600']] });
    await page.waitForFunction(() => [...document.querySelectorAll('#thread .thread-notice')].length === 2, null, { timeout: 60000 });
    assert.match((await notices(page))[1], /set messages to disappear after 1 hour$/);
    await page.click('#headMoreBtn');
    assert.ok(await page.isVisible('.popup-item:has-text("Disappearing messages: 1 hour")'));
    await page.keyboard.press('Escape');

    await pickTimer(page, 'Off');
    await page.waitForFunction(() => [...document.querySelectorAll('#thread .thread-notice')].length === 3, null, { timeout: 60000 });
    assert.equal((await notices(page))[2], 'You turned off disappearing messages');
    await sendText(page, 'this one stays');
    const kept = await waitFor(async () => (await wrapsFor(peer, me.pkHex)).find((w) => w.rumor.content === 'this one stays'), {
      what: 'the message without expiry',
      timeoutMs: 60000,
    });
    assert.equal(tagOf(kept.rumor.tags, 'expiration'), undefined);
    assert.equal(tagOf(kept.wrap.tags, 'expiration'), undefined);
    await page.context().close();
  });

  test('a message leaves the thread, the list and the store when it expires; one that came expired never shows', async () => {
    const page = await openPanel(env);
    const me = await signUp(page, 'eddy', 'eddy-pw-long');
    const peer = otherClient(newKey());
    await addContact(page, npubEncode(peer.pkHex));
    await page.waitForSelector('#threadHead:not([hidden])');

    const now = nowS();
    await peer.send([me.pkHex], { content: 'already gone', tags: [['expiration', String(now - 10)]], createdAt: now - 60 });
    await peer.send([me.pkHex], { content: 'short-lived', tags: [['expiration', String(now + 6)]], createdAt: now - 30 });
    await peer.send([me.pkHex], { content: 'the last word', createdAt: now - 20 });
    await page.waitForFunction(() => document.querySelectorAll('#thread .msg').length === 2, null, { timeout: 60000 });
    assert.deepEqual(await texts(page), ['short-lived', 'the last word']);

    await page.waitForFunction(() => document.querySelectorAll('#thread .msg').length === 1, null, { timeout: 60000 });
    assert.ok(nowS() >= now + 6, 'not before its time');
    assert.deepEqual(await texts(page), ['the last word']);
    const stored = await page.evaluate((pk) => window.ostravelle.invoke('messagesWith', { peerPkHex: pk }), peer.pkHex);
    assert.deepEqual(stored.messages.map((m) => m.text), ['the last word'], 'gone from the store too');
    const all = await page.evaluate(() => window.ostravelle.invoke('inbox'));
    assert.ok(!all.messages.some((m) => m.text === 'already gone' || m.text === 'short-lived'));
    await page.context().close();
  });
});
