// The relay pool and one-shot publishing against real relays and a scripted one: exact frames,
// publish bounds, hostile input, reconnect back-off, the deeper catch-up with paging past a relay's
// cap, moving subscriptions to a new identity, and noticing sockets that died without closing
// (time driven by a fake clock in the page).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ports, relayUrls } from '../../support/config.mjs';
import { startRelay, startStack } from '../../support/services.mjs';
import { startHostileRelay } from '../../support/hostile-relay.mjs';
import { pauseClock } from '../../support/browser.mjs';
import { PROBE_MS, SILENT_MS, SLEPT_MS, WATCH_MS } from '../../../web/bridge/relays/pool.js';
import {
  bridgePage, caughtUpSince, handWrap, launchBridgeBrowser, logSockets, newKey, nowS, publishRaw, queryRaw, sleep, waitFor,
} from './support.mjs';

const [R1, R2, R3] = relayUrls;
const spare = `ws://127.0.0.1:${ports.spareRelays[0]}`;
const DAY = 86400;

describe('relays', () => {
  let stack, browser, scripted, spareRelay;
  const restarted = []; // relays started again by a test, stopped with the rest
  const restart = async (i) => {
    const relay = await startRelay(ports.relays[i]);
    restarted.push(relay);
    stack.relays[i] = relay;
  };
  before(async () => {
    // Two real relays and, in third place, a scripted one.
    stack = await startStack({ own: true, relays: ports.relays.slice(0, 2) });
    scripted = await startHostileRelay(ports.relays[2]);
    spareRelay = await startHostileRelay(ports.spareRelays[0]);
    spareRelay.okFor = (_event, path) => ({ '/silent': 'silent', '/late': 'wrong-id-then-ok', '/refuse': false })[path] ?? true;
    browser = await launchBridgeBrowser();
  });
  after(async () => {
    await browser?.close();
    await scripted?.stop();
    await spareRelay?.stop();
    await stack?.stop();
    await Promise.all(restarted.map((r) => r.stop()));
  });

  const signedIn = async (key, options) => {
    const page = await bridgePage(browser, options);
    assert.equal((await page.call('init', { mnemonic: key.skHex })).ok, true);
    await waitFor(async () => (await page.call('status')).relaysConnected === 3, { what: 'three relays' });
    // Signing in also publishes the inbox-relay list over one-shot sockets; done by the time the
    // scripted relay has it.
    await scripted.waitForFrame((f) => f[0] === 'EVENT' && f[1]?.kind === 10050 && f[1].pubkey === key.pkHex);
    return page;
  };
  const inboxOf = async (page) => (await page.call('inbox')).messages;

  test('the inbox subscription frame is exact', async () => {
    const K = newKey();
    const t = nowS();
    const page = await signedIn(K);
    const t1 = nowS();
    const reqs = scripted.received.filter((f) => f.frame[0] === 'REQ' && f.frame[2]['#p']?.[0] === K.pkHex);
    assert.equal(reqs.length, 1);
    const [type, id, filter] = reqs[0].frame;
    assert.deepEqual([type, id, Object.keys(filter)], ['REQ', 'kestro-inbox', ['kinds', '#p', 'since']]);
    assert.deepEqual(filter.kinds, [1059]);
    // Computed when the socket opened, somewhere between the two readings of the clock.
    assert.ok(filter.since >= t - 7 * DAY && filter.since <= t1 - 7 * DAY, `since ${filter.since}, window ${t}..${t1}`);
    await page.context().close();
  });

  test('publish bounds: a silent relay counts after 6 s, an OK for another id is ignored, OK false refuses', async () => {
    const A = newKey();
    const B = newKey();
    const page = await signedIn(A);
    await stack.gateway.setRoutes({
      '/api/name/hub.x': { body: { records: { np: B.pkHex, nr: `${spare}/silent ${spare}/late ${spare}/refuse` } } },
    });
    const started = Date.now();
    const r = await page.call('send', { to: 'hub', text: 'bounded' });
    const elapsed = Date.now() - started;
    assert.deepEqual(r, { ok: true, acceptedBy: 4, totalRelays: 6, noInbox: [B.pkHex] }); // late + three own; B lists no inbox relays
    assert.ok(elapsed >= 5900 && elapsed < 8000, `took ${elapsed} ms`);
    await page.context().close();
  });

  test('a hostile relay: malformed frames and a forged gift wrap are ignored, good ones kept', async () => {
    const B = newKey();
    const M = newKey();
    const forged = handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'forged' });
    forged.sig = (forged.sig[0] === '0' ? '1' : '0') + forged.sig.slice(1);
    const good = handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'good' });
    scripted.serve = () => ['not json', '{"an":"object"}', '["EVENT"]', '["EVENT","x",{"kind":1059}]', forged, good];
    const page = await signedIn(B);
    await waitFor(async () => (await inboxOf(page)).length === 1, { what: 'the good message' });
    await sleep(500);
    assert.deepEqual((await inboxOf(page)).map((m) => m.text), ['good']);
    assert.deepEqual(page.errors, []);
    scripted.serve = () => [];
    await page.context().close();
  });

  test('catch-up pages past a relay cap of 100 stored answers', async () => {
    const B = newKey();
    const M = newKey();
    const wraps = Array.from({ length: 250 }, (_, i) =>
      handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: `m${i}`, wrapCreatedAt: nowS() - Math.floor(Math.random() * 2 * DAY) }),
    );
    await publishRaw(R2, wraps);
    // One plain request gets only the relay's cap.
    assert.equal((await queryRaw(R2, { kinds: [1059], '#p': [B.pkHex] })).length, 100);
    const page = await signedIn(B);
    await waitFor(async () => (await inboxOf(page)).length === 250, { what: '250 messages', timeoutMs: 20000 });
    const marks = JSON.parse(await page.local(`kestro.${B.pkHex}.inboxCaughtUp`));
    assert.deepEqual(Object.keys(marks).sort(), [R1, R2, R3].sort());
    assert.ok(Object.values(marks).every((t) => Math.abs(t - nowS()) < 30));
    await page.context().close();
  });

  test('after a long absence the look-back reaches the last catch-up: a wrap dated 9 days back arrives', async () => {
    const B = newKey();
    const M = newKey();
    const old = handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'nine days', wrapCreatedAt: nowS() - 9 * DAY });
    await publishRaw(R1, [old]);
    // Without a recorded catch-up the 7-day window does not reach it.
    const page = await signedIn(B);
    await caughtUpSince(page, B.pkHex, 0, [R1]); // the relay holding it has answered and been heard out
    assert.deepEqual(await inboxOf(page), []);
    await page.call('signOut');
    // What a catch-up 10 days ago leaves behind.
    await page.evaluate(
      ([key, value]) => localStorage.setItem(key, JSON.stringify(value)),
      [`kestro.${B.pkHex}.inboxCaughtUp`, { [R1]: nowS() - 10 * DAY }],
    );
    await page.call('init', { mnemonic: B.skHex });
    await waitFor(async () => (await inboxOf(page)).length === 1, { what: 'the old message' });
    assert.equal((await inboxOf(page))[0].text, 'nine days');
    await page.context().close();
  });

  test('init while signed in moves the open inbox subscriptions to the new identity', async () => {
    const [P1, P2, M] = [newKey(), newKey(), newKey()];
    const page = await signedIn(P1);
    assert.equal((await page.call('init', { mnemonic: P2.skHex })).ok, true);
    // The new subscription frame is on its way when init answers; wait for the relay to see it.
    const lastInboxReq = () => scripted.received.filter((f) => f.frame[0] === 'REQ' && f.frame[1] === 'kestro-inbox').at(-1);
    await waitFor(async () => lastInboxReq()?.frame[2]['#p']?.[0] === P2.pkHex, { what: 'the inbox REQ for the new identity' });
    assert.deepEqual(lastInboxReq().frame[2]['#p'], [P2.pkHex]);
    assert.equal((await page.call('status')).relaysTotal, 3); // no second socket per relay
    await publishRaw(R1, [handWrap({ authorSk: M.sk, recipientPk: P2.pkHex, content: 'to the new one' })]);
    await waitFor(async () => (await inboxOf(page)).length === 1, { what: 'live message for the new identity' });
    await page.context().close();
  });

  const socketsTo = (page, url) => page.evaluate((u) => window.__sockets.filter((s) => s.url === u), url);
  // Sockets made so far to each relay (the pool's and one-shot ones).
  const socketCounts = async (page) =>
    Object.fromEntries(await Promise.all([R1, R2, R3].map(async (u) => [u, (await socketsTo(page, u)).length])));
  const inboxReqsFor = (pk) =>
    scripted.received.filter((f) => f.frame[0] === 'REQ' && f.frame[1] === 'kestro-inbox' && f.frame[2]['#p']?.[0] === pk).length;

  test('a stopped relay is retried after 1, 2, 4, 8, 16, 30, 30 s; a message stored meanwhile arrives on reconnect', async () => {
    const B = newKey();
    const M = newKey();
    const page = await signedIn(B, { before: logSockets, clock: true });
    await pauseClock(page);
    await stack.relays[0].stop();
    await waitFor(async () => (await page.call('status')).relaysConnected === 2, { what: 'the close' });
    const attempts = async () => (await socketsTo(page, R1)).length;
    for (const gap of [1, 2, 4, 8, 16, 30, 30]) {
      const before = await attempts();
      await page.clock.runFor(gap * 1000 - 1);
      assert.equal(await attempts(), before, `no attempt before ${gap} s`);
      await page.clock.runFor(1);
      assert.equal(await attempts(), before + 1, `an attempt at ${gap} s`);
      await waitFor(async () => (await socketsTo(page, R1)).every((s) => s.closed), { what: 'the refused attempt' });
    }
    await restart(0);
    await publishRaw(R1, [handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'while away' })]);
    await page.clock.runFor(30000);
    await waitFor(async () => (await inboxOf(page)).length === 1, { what: 'the message after reconnect' });
    assert.equal((await page.call('status')).relaysConnected, 3);
    // After sign-out no pool socket comes back.
    await page.call('signOut');
    const count = (await page.evaluate(() => window.__sockets)).length;
    await page.clock.runFor(120000);
    assert.equal((await page.evaluate(() => window.__sockets)).length, count);
    const status = await page.call('status');
    assert.deepEqual([status.relaysConnected, status.relaysTotal], [0, 0]);
    await page.context().close();
  });

  test('a socket silent for minutes is asked a question; unanswered it is replaced, answering ones stay', async () => {
    const B = newKey();
    const page = await signedIn(B, { before: logSockets, clock: true });
    await pauseClock(page);
    assert.equal(inboxReqsFor(B.pkHex), 1);
    const opened = await socketCounts(page);
    const since = Date.now();
    scripted.mute = true; // half-open: the socket stays, nothing comes back
    try {
      await page.clock.runFor(SILENT_MS - WATCH_MS);
      await sleep(300);
      assert.equal(scripted.received.some((r) => r.at > since), false, 'no question before minutes of silence');
      await page.clock.runFor(2 * WATCH_MS);
      await scripted.waitForFrame((f) => f[0] === 'REQ' && f[1] === 'kestro-probe');
      await sleep(1500); // the answering relays' "EOSE" arrives
    } finally {
      scripted.mute = false;
    }
    await page.clock.runFor(PROBE_MS);
    await waitFor(async () => inboxReqsFor(B.pkHex) === 2, { what: 'a new inbox subscription on a new socket' });
    assert.equal((await socketsTo(page, R1)).length, opened[R1]);
    assert.equal((await socketsTo(page, R2)).length, opened[R2]);
    assert.equal((await socketsTo(page, R3)).length, opened[R3] + 1);
    await waitFor(async () => (await page.call('status')).relaysConnected === 3, { what: 'three relays' });
    await page.context().close();
  });

  const wakes = [
    ['the network comes back', (page) => page.evaluate(() => window.dispatchEvent(new Event('online')))],
    ['the machine wakes from sleep', (page) => page.clock.fastForward(SLEPT_MS + 2 * WATCH_MS)],
  ];
  for (const [what, wake] of wakes) {
    test(`${what}: every pool socket is replaced at once`, async () => {
      const B = newKey();
      const page = await signedIn(B, { before: logSockets, clock: true });
      await pauseClock(page);
      const opened = await socketCounts(page);
      await wake(page);
      for (const url of [R1, R2, R3]) {
        await waitFor(async () => (await socketsTo(page, url)).length === opened[url] + 1, { what: `a new socket to ${url}` });
      }
      await waitFor(async () => inboxReqsFor(B.pkHex) === 2, { what: 'the inbox subscription again' });
      await waitFor(async () => (await page.call('status')).relaysConnected === 3, { what: 'three relays' });
      await page.context().close();
    });
  }

  test('no relay accepting fails the message and the call signal', async () => {
    const A = newKey();
    const page = await signedIn(A);
    scripted.okFor = () => false;
    await stack.relays[0].stop();
    await stack.relays[1].stop();
    try {
      const peer = newKey().pkHex;
      const failed = await page.call('send', { to: peer, text: 'x' });
      assert.deepEqual([failed.ok, failed.err], [false, 'no relay accepted the message']);
      assert.match(failed.why, /could not connect/);
      assert.deepEqual(await page.call('sendCallSignal', { peerPkHex: peer, body: { type: 'ring', callId: '1' } }), {
        ok: false,
        err: 'no relay accepted the call signal',
      });
      assert.deepEqual(await inboxOf(page), []);
    } finally {
      scripted.okFor = () => true;
      await restart(0);
      await restart(1);
      await page.context().close();
    }
  });
});
