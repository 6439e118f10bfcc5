// Delivery over slow links and late look-ups: the relays 1.5 s away each way (a 3 s round trip, as
// over a poor mobile link or Tor, through tests/support/latency-proxy.mjs), and a recipient whose
// inbox-relay list (kind 10050) comes from a relay that answers after the send stopped waiting.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { finalizeEvent } from 'nostr-tools/pure';
import * as nip17 from 'nostr-tools/nip17';
import { ports, relayUrls } from '../../support/config.mjs';
import { startRelay, startStack } from '../../support/services.mjs';
import { startHostileRelay } from '../../support/hostile-relay.mjs';
import { startLatencyProxy } from '../../support/latency-proxy.mjs';
import { bridgePage, launchBridgeBrowser, newKey, nowS, publishRaw, queryRaw, waitFor } from './support.mjs';

const [R1, R2, R3] = relayUrls;
const ELSEWHERE = `ws://127.0.0.1:${ports.spareRelays[0]}`; // in none of Kestro's lists

const signedIn = async (browser, key, { timeoutMs = 10000 } = {}) => {
  const page = await bridgePage(browser);
  assert.equal((await page.call('init', { mnemonic: key.skHex })).ok, true);
  await waitFor(async () => (await page.call('status')).relaysConnected === 3, { what: 'three relays', timeoutMs });
  return page;
};
const wrapsFor = (url, pk) => queryRaw(url, { kinds: [1059], '#p': [pk] });

describe('relays 1.5 s away each way', () => {
  const DELAY = 1500;
  // The relays listen here; their proxies take the ports the test build dials (the three own
  // relays, and a fourth that is only the recipient's inbox).
  const INNER = [ports.serve + 41, ports.serve + 42, ports.serve + 43, ports.serve + 44];
  const FAR_INBOX = `ws://127.0.0.1:${ports.spareRelays[1]}`;
  const inner = (i) => `ws://127.0.0.1:${INNER[i]}`;
  let stack, browser;
  const relays = [];
  const proxies = [];
  before(async () => {
    stack = await startStack({ own: true, relays: [] });
    const front = [...ports.relays, ports.spareRelays[1]];
    for (let i = 0; i < 4; i++) {
      relays.push(await startRelay(INNER[i]));
      proxies.push(await startLatencyProxy({ port: front[i], targetPort: INNER[i], delayMs: DELAY }));
    }
    browser = await launchBridgeBrowser();
  });
  after(async () => {
    await browser?.close();
    await Promise.all(proxies.map((p) => p.stop()));
    await Promise.all(relays.map((r) => r.stop()));
    await stack?.stop();
  });

  test('a message sent as the sockets open is accepted over a 3 s round trip and reaches the recipient through their inbox relay', async () => {
    const A = newKey();
    const B = newKey();
    // Bob reads only his inbox relay, far away too; his list was published from another client.
    const list = finalizeEvent({ kind: 10050, created_at: nowS() - 60, tags: [['relay', FAR_INBOX]], content: '' }, B.sk);
    await Promise.all([0, 1, 2].map((i) => publishRaw(inner(i), [list])));
    // Alice writes at once after signing in: her sockets are still opening.
    const alice = await bridgePage(browser);
    assert.equal((await alice.call('init', { mnemonic: A.skHex })).ok, true);
    const sent = await alice.call('send', { to: B.pkHex, text: 'over a slow link' });
    assert.equal(sent.ok, true, JSON.stringify(sent));
    assert.ok(sent.acceptedBy >= 3, JSON.stringify(sent));
    const onInbox = await waitFor(async () => {
      const found = await wrapsFor(inner(3), B.pkHex);
      return found.length ? found : null;
    }, { what: 'the wrap on the inbox relay', timeoutMs: 90000 });
    assert.equal(nip17.unwrapEvent(onInbox[0], B.sk).content, 'over a slow link');

    // Bob signs in on a new device: it takes up his list and reads the message there.
    const bob = await bridgePage(browser);
    assert.equal((await bob.call('init', { mnemonic: B.skHex })).ok, true);
    await waitFor(async () => (await bob.call('relaysList')).relays?.map((r) => r.url).join() === FAR_INBOX, {
      what: 'Bob on his inbox relay alone',
      timeoutMs: 90000,
    });
    const got = await waitFor(
      async () => (await bob.call('inbox')).messages.find((m) => m.text === 'over a slow link'),
      { what: 'the message at Bob', timeoutMs: 90000 },
    );
    assert.equal(got.senderPkHex, A.pkHex);
    await Promise.all([alice.context().close(), bob.context().close()]);
  });
});

describe('inbox relays a look-up finds late', () => {
  let stack, browser, scripted, elsewhere;
  before(async () => {
    stack = await startStack({ own: true, relays: ports.relays.slice(0, 2) });
    scripted = await startHostileRelay(ports.relays[2]);
    elsewhere = await startRelay(ports.spareRelays[0]);
    browser = await launchBridgeBrowser();
  });
  after(async () => {
    await browser?.close();
    await Promise.all([scripted?.stop(), elsewhere?.stop(), stack?.stop()]);
  });

  test("a list that comes after the look-up's limit still gets the message to the inbox relay it names", async () => {
    const A = newKey();
    const P = newKey();
    const list = finalizeEvent({ kind: 10050, created_at: nowS(), tags: [['relay', ELSEWHERE]], content: '' }, P.sk);
    const asksForList = (filter) => filter.kinds?.includes(10050) && filter.authors?.includes(P.pkHex);
    // Only the third relay has the list, and it answers 4 s late: past the 2.5 s the send waits.
    scripted.serve = (_id, filter) => (asksForList(filter) ? [list] : []);
    scripted.answerAfter = (_id, filter) => (asksForList(filter) ? 4000 : 0);
    try {
      const page = await signedIn(browser, A);
      const sent = await page.call('send', { to: P.pkHex, text: 'to the inbox, late' });
      assert.deepEqual(sent, { ok: true, acceptedBy: 3, totalRelays: 3, inboxPending: [P.pkHex] });
      const [wrap] = await waitFor(async () => {
        const found = await wrapsFor(ELSEWHERE, P.pkHex);
        return found.length ? found : null;
      }, { what: 'the wrap on the inbox relay' });
      assert.equal(nip17.unwrapEvent(wrap, P.sk).content, 'to the inbox, late');
      const [told] = await waitFor(async () => {
        const events = await page.events('kestro-delivery');
        return events.length ? events : null;
      }, { what: 'the late delivery told' });
      assert.deepEqual({ ...told, rumorId: typeof told.rumorId }, { to: P.pkHex, rumorId: 'string', peerPkHex: P.pkHex, inbox: 'reached', accepted: 4 });

      // The list is kept for the next message, which goes to the inbox relay at once.
      scripted.answerAfter = () => 0;
      const again = await page.call('send', { to: P.pkHex, text: 'to the inbox, kept' });
      assert.deepEqual(again, { ok: true, acceptedBy: 4, totalRelays: 4 });
      await page.context().close();
    } finally {
      scripted.serve = () => [];
      scripted.answerAfter = () => 0;
    }
  });

  test('a recipient who publishes no inbox relays: the message goes to the known relays and the answer says so', async () => {
    const A = newKey();
    const P = newKey();
    const page = await signedIn(browser, A);
    const sent = await page.call('send', { to: P.pkHex, text: 'no inbox list' });
    assert.deepEqual(sent, { ok: true, acceptedBy: 3, totalRelays: 3, noInbox: [P.pkHex] });
    // Another Kestro reads the shared relays: the message is there for P to find.
    for (const url of [R1, R2]) assert.equal((await wrapsFor(url, P.pkHex)).length, 1, url);
    await page.context().close();
  });

  test('no relay accepting fails the message with each relay\'s reason', async () => {
    const A = newKey();
    const page = await signedIn(browser, A);
    scripted.okFor = () => 'rate-limited: slow down';
    await stack.relays[0].stop();
    await stack.relays[1].stop();
    try {
      const r = await page.call('send', { to: newKey().pkHex, text: 'x' });
      assert.equal(r.ok, false);
      assert.equal(r.err, 'no relay accepted the message');
      assert.match(r.why, new RegExp(`127\\.0\\.0\\.1:${ports.relays[2]}: rate-limited: slow down`));
      assert.match(r.why, new RegExp(`127\\.0\\.0\\.1:${ports.relays[0]}: could not connect`));
    } finally {
      scripted.okFor = () => true;
      await page.context().close();
    }
  });
});
