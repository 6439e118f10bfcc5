// One-to-one calls between two signed-in pages over the loopback relays: the whole ring, answer,
// talk and hang-up path with media really flowing, and the ways a ring ends without a call.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startStack } from '../../support/services.mjs';
import {
  assertMediaFlows,
  assertNothingLeft,
  callPage,
  launchCallBrowser,
  newKey,
  sleep,
  waitFor,
} from './support.mjs';

const A = newKey();
const B = newKey();
const C = newKey();
const labels = { [A.pkHex]: 'Alice Archer', [B.pkHex]: 'Bob Baker', [C.pkHex]: 'Carol Cole' };

// The call signals a page's bridge delivers, as the test sees them.
const recordSignals = (page) =>
  page.evaluate(() => {
    window.__signals = [];
    ostravelle.on('kestro-call-signal', (s) => window.__signals.push(s));
  });
const signals = (page, type) => page.evaluate((t) => window.__signals.filter((s) => s.body.type === t), type);

describe('two-party calls', () => {
  let stack;
  let browser;
  let alice;
  let bob;
  let carol; // her camera is refused
  before(async () => {
    stack = await startStack();
    browser = await launchCallBrowser();
    [alice, bob, carol] = await Promise.all([
      callPage(browser, A, { labels, host: 'accept' }),
      callPage(browser, B, { labels }),
      callPage(browser, C, { labels, camera: false, host: 'reject' }),
    ]);
    await Promise.all([alice, bob, carol].map(recordSignals));
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  for (const media of ['audio', 'video']) {
    test(`${media}: place, ring, answer, talk, hang up`, async () => {
      const placed = alice.evaluate(([k, m]) => KestroCall.startOutgoing(k, undefined, m), [B.pkHex, media]);
      await alice.waitPhase('ringing-out');
      await bob.waitPhase('ringing-in');
      assert.equal(await bob.status(), media === 'video' ? 'Incoming video call…' : 'Incoming call…');
      assert.deepEqual(await placed, { ok: true });
      await bob.control('Accept');
      await Promise.all([alice.waitPhase('active'), bob.waitPhase('active')]);
      await assertMediaFlows(assert, alice, { video: media === 'video' });
      await assertMediaFlows(assert, bob, { video: media === 'video' });
      await alice.control('End');
      await bob.waitPhase('ended');
      assert.equal(await bob.status(), 'Call ended');
      await Promise.all([alice.waitPhase('idle'), bob.waitPhase('idle')]);
      for (const [page, direction] of [[alice, 'out'], [bob, 'in']]) {
        const ended = await page.evaluate(() => window.__legEnded.splice(0));
        assert.equal(ended.length, 1);
        assert.equal(ended[0].direction, direction);
        assert.equal(ended[0].media, media);
        assert.equal(ended[0].label, direction === 'out' ? 'Outgoing audio call' : 'Incoming audio call');
        assert.ok(ended[0].durationMs >= 1000);
        await assertNothingLeft(assert, page);
      }
      // The host opened capture for the call and closed it when the call ended.
      assert.deepEqual(await alice.evaluate(() => window.__hostCalls.splice(0)), [
        ['media_access', { allow: true }],
        ['media_access', { allow: false }],
      ]);
    });
  }

  test('a declined ring ends the caller with "Busy", and its late resend never rings again', async () => {
    await bob.evaluate(() => (window.__phases.length = 0));
    alice.evaluate((k) => KestroCall.startOutgoing(k, 'Bob', 'audio'), B.pkHex);
    await bob.waitPhase('ringing-in');
    await bob.control('Decline');
    assert.equal(await bob.phase(), 'idle', 'no end screen after a decline');
    await alice.waitPhase('ended');
    assert.equal(await alice.status(), 'Busy');
    await alice.waitPhase('idle');

    // The same Offer again, as a resend that the relays delivered late.
    const [offer] = await signals(bob, 'offer');
    const before = (await signals(bob, 'offer')).length;
    await alice.evaluate(([k, body]) => ostravelle.invoke('sendCallSignal', { peerPkHex: k, body }), [B.pkHex, offer.body]);
    await waitFor(async () => (await signals(bob, 'offer')).length > before, { what: 'the late resend' });
    await sleep(300);
    assert.deepEqual(await bob.evaluate(() => window.__phases), ['ringing-in', 'idle']);
    for (const page of [alice, bob]) await assertNothingLeft(assert, page);
  });

  test('a ring that reaches someone on a call is refused as "Busy"; the call goes on', async () => {
    alice.evaluate((k) => KestroCall.startOutgoing(k, 'Bob', 'audio'), B.pkHex);
    await bob.waitPhase('ringing-in');
    await bob.control('Accept');
    await Promise.all([alice.waitPhase('active'), bob.waitPhase('active')]);

    await carol.evaluate((k) => KestroCall.startOutgoing(k, 'Bob', 'audio'), B.pkHex);
    await carol.waitPhase('ended');
    assert.equal(await carol.status(), 'Busy');
    assert.equal(await bob.phase(), 'active');
    await assertMediaFlows(assert, bob);
    await bob.control('End');
    await Promise.all([alice.waitPhase('idle'), bob.waitPhase('idle'), carol.waitPhase('idle')]);
    for (const page of [alice, bob, carol]) await assertNothingLeft(assert, page);
    await Promise.all([alice, bob].map((p) => p.evaluate(() => window.__legEnded.splice(0))));
  });

  test('a refused camera places a video call as audio and says so at the end', async () => {
    await carol.evaluate(() => (window.__hostCalls.length = 0));
    const placed = await carol.evaluate((k) => KestroCall.startOutgoing(k, 'Alice', 'video'), A.pkHex);
    assert.deepEqual(placed, { ok: true });
    await alice.waitPhase('ringing-in');
    assert.equal(await alice.status(), 'Incoming call…', 'the Offer says audio');
    assert.equal((await signals(alice, 'offer')).at(-1).body.media, 'audio');
    await alice.control('Accept');
    await Promise.all([alice.waitPhase('active'), carol.waitPhase('active')]);
    await assertMediaFlows(assert, alice);
    assert.equal(await carol.evaluate(() => window.__tracks.filter((t) => t.kind === 'video').length), 0);
    await carol.control('End');
    await carol.waitPhase('ended');
    assert.equal(await carol.status(), 'Camera blocked · audio only');
    await alice.waitPhase('ended');
    assert.equal(await alice.status(), 'Call ended');
    await Promise.all([alice.waitPhase('idle'), carol.waitPhase('idle')]);
    for (const page of [alice, carol]) await assertNothingLeft(assert, page);
    // An older host without the command refused both requests; the call went on regardless.
    assert.deepEqual((await carol.evaluate(() => window.__hostCalls)).map(([, p]) => p.allow), [true, false]);
  });

  test('no page error along the way', () => {
    for (const page of [alice, bob, carol]) assert.deepEqual(page.errors.map(String), []);
  });
});
