// The pool's shared sockets against real and scripted relays: publishes, queries and call signals
// ride the socket already open to a relay; a publish whose socket drops before its "OK" goes out
// again on the next one and counts once; refusals end a query at once; a relay's published message
// length limit is kept; relays in the user's list that ask who is reading (NIP-42) are answered
// with the identity, and no other relay ever is.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { finalizeEvent, verifyEvent } from 'nostr-tools/pure';
import { ports, relayUrls } from '../../support/config.mjs';
import { startRelay, startStack } from '../../support/services.mjs';
import { startHostileRelay } from '../../support/hostile-relay.mjs';
import { bridgePage, handWrap, launchBridgeBrowser, logSockets, newKey, nowS, publishRaw, waitFor } from './support.mjs';

const [R1, R2, R3] = relayUrls;
const PEER = `ws://127.0.0.1:${ports.spareRelays[0]}`; // a peer's inbox relay, in none of the user's lists
// A free port of the test range between the spare relays and the gateway.
const AUTH_PORT = ports.spareRelays[1] + 1;
const AUTH_RELAY = `ws://127.0.0.1:${AUTH_PORT}`;

const socketsOpened = (page) => page.evaluate(() => window.__sockets.map((s) => s.url));
const inboxList = (peer, relays) =>
  finalizeEvent({ kind: 10050, created_at: nowS(), tags: relays.map((u) => ['relay', u]), content: '' }, peer.sk);

describe('shared relay sockets', () => {
  let stack, browser, scripted, peerRelay, authRelay;
  before(async () => {
    // Two real relays and, in third place, a scripted one; the peer's relay is scripted too.
    stack = await startStack({ own: true, relays: ports.relays.slice(0, 2) });
    scripted = await startHostileRelay(ports.relays[2]);
    peerRelay = await startHostileRelay(ports.spareRelays[0]);
    authRelay = await startRelay(AUTH_PORT, { authGiftWraps: true });
    browser = await launchBridgeBrowser();
  });
  after(async () => {
    await browser?.close();
    await Promise.all([scripted?.stop(), peerRelay?.stop(), authRelay?.stop(), stack?.stop()]);
  });

  const signedIn = async (key, options = {}) => {
    const page = await bridgePage(browser, { before: logSockets, ...options });
    assert.equal((await page.call('init', { mnemonic: key.skHex })).ok, true);
    await waitFor(async () => (await page.call('status')).relaysConnected === 3, { what: 'three relays' });
    await scripted.waitForFrame((f) => f[0] === 'EVENT' && f[1]?.kind === 10050 && f[1].pubkey === key.pkHex);
    return page;
  };
  const framesOf = (relay, pred) => relay.received.filter((r) => pred(r.frame)).length;

  test("a message and a whole call's signals open one socket, to the peer's relay, and none to relays already open", async () => {
    const A = newKey();
    const P = newKey();
    await publishRaw(R1, [inboxList(P, [PEER])]);
    const page = await signedIn(A);
    const opened = await socketsOpened(page);
    assert.deepEqual(await page.call('send', { to: P.pkHex, text: 'hello' }), { ok: true, acceptedBy: 4, totalRelays: 4 });
    const signals = [
      { type: 'ring', callId: 'c1', media: 'audio' },
      { type: 'offer', callId: 'c1', sdp: 'v=0' },
      ...Array.from({ length: 6 }, (_, i) => ({ type: 'ice', callId: 'c1', cand: `candidate:${i}` })),
      { type: 'hangup', callId: 'c1' },
    ];
    for (const body of signals) {
      const sent = await page.call('sendCallSignal', { peerPkHex: P.pkHex, body });
      assert.deepEqual([sent.ok, sent.acceptedBy], [true, 4], body.type);
    }
    assert.deepEqual((await socketsOpened(page)).slice(opened.length), [PEER]);
    assert.equal(framesOf(peerRelay, (f) => f[0] === 'EVENT' && f[1]?.tags?.[0]?.[1] === P.pkHex), 1 + signals.length);
    await page.context().close();
  });

  test('a publish whose socket drops before its OK is sent again on the next socket and counted once', async () => {
    const A = newKey();
    const page = await signedIn(A);
    const peer = newKey().pkHex;
    // Only the wrap to the peer is dropped, once: another event dropped meanwhile (the sign-in's own
    // publishes may still be going out) would end the socket before the relay's "OK" for the wrap
    // is flushed, and the wrap would rightly go out a third time.
    let dropped = false;
    scripted.okFor = (event) => (event.tags?.[0]?.[1] !== peer || dropped ? true : ((dropped = true), 'drop'));
    try {
      const started = Date.now();
      const sent = await page.call('send', { to: peer, text: 'again' });
      const elapsed = Date.now() - started;
      assert.deepEqual([sent.ok, sent.acceptedBy, sent.totalRelays], [true, 3, 3]);
      const wraps = scripted.received.filter((r) => r.frame[0] === 'EVENT' && r.frame[1]?.tags?.[0]?.[1] === peer);
      assert.equal(wraps.length, 2, 'the wrap went out twice');
      assert.equal(wraps[0].frame[1].id, wraps[1].frame[1].id);
      assert.ok(elapsed < 6000, `acknowledged within the publish's limit, took ${elapsed} ms`);
    } finally {
      scripted.okFor = () => true;
    }
    await page.context().close();
  });

  // The own profile is read with a 3 s limit from the three relays; the scripted one refuses.
  const refusals = [
    ['rate-limited: slow down', true],
    ['auth-required: tell me who you are', false],
    ['restricted: not for you', false],
  ];
  for (const [reason, backsOff] of refusals) {
    test(`a query "CLOSED" with "${reason.split(':')[0]}:" ends at once${backsOff ? ' and the relay is not asked again for a while' : ''}`, async () => {
      const A = newKey();
      const page = await signedIn(A);
      scripted.closeReq = (subId) => (subId.startsWith('p-') ? reason : null);
      try {
        const asked = () => framesOf(scripted, (f) => f[0] === 'REQ' && f[1].startsWith('p-'));
        const started = Date.now();
        assert.equal((await page.call('getProfile')).ok, true);
        const elapsed = Date.now() - started;
        assert.ok(elapsed < 1500, `the read ended at the refusal, took ${elapsed} ms`);
        const first = asked();
        assert.equal((await page.call('getProfile')).ok, true);
        assert.equal(asked(), backsOff ? first : first + 1);
      } finally {
        scripted.closeReq = () => null;
      }
      await page.context().close();
    });
  }

  test('a publish refused with "auth-required:" by a relay that is not the user\'s ends at once, and nothing is signed for it', async () => {
    const A = newKey();
    const P = newKey();
    await publishRaw(R1, [inboxList(P, [PEER])]);
    peerRelay.challenge = 'peer-challenge';
    peerRelay.okFor = () => 'auth-required: tell me who you are';
    peerRelay.closeReq = () => 'auth-required: tell me who you are';
    scripted.challenge = 'own-challenge';
    try {
      const page = await signedIn(A);
      const started = Date.now();
      // The peer's only inbox relay refused: the answer says their inbox was missed.
      assert.deepEqual(await page.call('send', { to: P.pkHex, text: 'hi' }), { ok: true, acceptedBy: 3, totalRelays: 4, inboxMissed: [P.pkHex] });
      assert.ok(Date.now() - started < 3000, 'the refusal ended the publish');
      // The user's own relay asked as well and was answered by the identity.
      const { frame } = await scripted.waitForFrame((f) => f[0] === 'AUTH');
      const answer = frame[1];
      assert.equal(verifyEvent(answer), true);
      assert.deepEqual([answer.kind, answer.pubkey, answer.content], [22242, A.pkHex, '']);
      assert.deepEqual(answer.tags, [['relay', R3], ['challenge', 'own-challenge']]);
      assert.equal(framesOf(peerRelay, (f) => f[0] === 'AUTH'), 0, "the peer's relay learns nobody's identity");
      await page.context().close();
    } finally {
      peerRelay.challenge = null;
      peerRelay.okFor = () => true;
      peerRelay.closeReq = () => null;
      scripted.challenge = null;
    }
  });

  test('an own relay that serves gift wraps only after authentication delivers the inbox once answered', async () => {
    const B = newKey();
    const M = newKey();
    await publishRaw(AUTH_RELAY, [handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'behind auth' })]);
    const page = await signedIn(B);
    assert.equal((await page.call('relaysAdd', { url: AUTH_RELAY })).ok, true);
    await waitFor(async () => (await page.call('inbox')).messages.length === 1, { what: 'the message from the relay behind auth' });
    assert.deepEqual((await page.call('inbox')).messages.map((m) => m.text), ['behind auth']);
    await page.context().close();
  });

  test("a relay's published subscription limit: beside the inbox, one query at a time", async () => {
    const A = newKey();
    scripted.info = { limitation: { max_subscriptions: 3 } };
    const asked = scripted.infoRequests;
    try {
      const page = await signedIn(A);
      await waitFor(async () => scripted.infoRequests > asked, { what: "the relay's document read" });
      await page.call('status'); // the answer has landed by the page's next task
      scripted.eose = false; // each profile read waits out its 3 s on this relay
      const from = scripted.received.length;
      const reads = () => scripted.received.slice(from).filter((r) => r.frame[0] === 'REQ' && r.frame[1].startsWith('p-'));
      const both = Promise.all([page.call('getProfile'), page.call('getProfile')]);
      await waitFor(async () => reads().length === 1, { what: 'the first read' });
      await new Promise((r) => setTimeout(r, 1500));
      assert.equal(reads().length, 1, 'the second read waits for a free subscription');
      await both;
      const [first, second] = reads();
      assert.ok(second, 'the second read went out once the first ended');
      assert.ok(
        scripted.received.some((r) => r.frame[0] === 'CLOSE' && r.frame[1] === first.frame[1] && r.at <= second.at),
        'the first was closed before the second was sent',
      );
      await page.context().close();
    } finally {
      scripted.info = null;
      scripted.eose = true;
    }
  });

  // Past its limit a relay may drop the oldest subscription unannounced, and that is the inbox.
  test('a relay that states no limit holds at most ten subscriptions from one page', async () => {
    const A = newKey();
    const page = await signedIn(A);
    scripted.eose = false; // every read waits out its time on this relay
    try {
      const from = scripted.received.length;
      const open = new Set();
      let most = 0;
      const watch = setInterval(() => {
        open.clear();
        for (const { frame } of scripted.received.slice(from)) {
          if (frame[0] === 'REQ') open.add(frame[1]);
          if (frame[0] === 'CLOSE') open.delete(frame[1]);
        }
        most = Math.max(most, open.size);
      }, 50);
      const reads = Array.from({ length: 12 }, () => page.call('getProfile'));
      await Promise.all(reads);
      clearInterval(watch);
      assert.equal(most, 5, 'ten, less the inbox, its three catch-up pages and the liveness probe');
      const asked = scripted.received.slice(from).filter((r) => r.frame[0] === 'REQ' && r.frame[1].startsWith('p-'));
      assert.equal(asked.length, 12, 'every read went out in turn');
      await page.context().close();
    } finally {
      scripted.eose = true;
    }
  });

  test("a relay's published message length limit: a longer event is not sent to it", async () => {
    const A = newKey();
    const P = newKey();
    await publishRaw(R1, [inboxList(P, [PEER])]);
    peerRelay.info = { name: 'small', limitation: { max_message_length: 300 } };
    try {
      const page = await signedIn(A);
      const before = peerRelay.infoRequests;
      // The first send dials the relay and reads its document meanwhile.
      await page.call('send', { to: P.pkHex, text: 'one' });
      await waitFor(async () => peerRelay.infoRequests > before, { what: "the relay's document read" });
      // The page reads the answer a moment after the relay sent it: sends until one skips the relay.
      await waitFor(async () => (await page.call('send', { to: P.pkHex, text: 'two' })).acceptedBy === 3, { what: 'a send that skips the relay' });
      const events = () => framesOf(peerRelay, (f) => f[0] === 'EVENT');
      const sentBefore = events();
      assert.deepEqual(await page.call('send', { to: P.pkHex, text: 'three' }), { ok: true, acceptedBy: 3, totalRelays: 4, inboxMissed: [P.pkHex] });
      assert.equal(events(), sentBefore, 'no wrap of over 300 characters went to it');
      await page.context().close();
    } finally {
      peerRelay.info = null;
    }
  });
});
