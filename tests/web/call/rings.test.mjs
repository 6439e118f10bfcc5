// Rings over time and rings that cross: the resends at 4 s and 8 s, the caller giving up at 30 s
// (the pages' clocks are driven, both by the same amount, so the bridge's age check still
// holds), and two users who ring each other at the same moment.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startStack } from '../../support/services.mjs';
import { assertMediaFlows, assertNothingLeft, callPage, launchCallBrowser, newKey, sleep, waitFor } from './support.mjs';

const A = newKey();
const B = newKey();
const labels = { [A.pkHex]: 'Alice', [B.pkHex]: 'Bob' };

const offersSeen = (page) => page.evaluate(() => window.__offers);
const watchOffers = (page) =>
  page.evaluate(() => {
    window.__offers = [];
    ostravelle.on('kestro-call-signal', (s) => s.body.type === 'offer' && window.__offers.push(s.body.callId));
  });

describe('rings over time', () => {
  let stack;
  let browser;
  let alice;
  let bob;
  before(async () => {
    stack = await startStack();
    browser = await launchCallBrowser();
    [alice, bob] = await Promise.all([
      callPage(browser, A, { labels, clock: true }),
      callPage(browser, B, { labels, clock: true }),
    ]);
    await Promise.all([alice, bob].map(watchOffers));
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  const forward = (ms) => Promise.all([alice, bob].map((p) => p.clock.fastForward(ms)));

  test('the ring is sent again at 4 s and 8 s, rings once, and gives up at 30 s with "No answer"', async () => {
    assert.deepEqual(await alice.evaluate((k) => KestroCall.startOutgoing(k, 'Bob', 'audio'), B.pkHex), { ok: true });
    await bob.waitPhase('ringing-in');
    const callId = await alice.evaluate(() => KestroCall.state.callId);
    for (const [step, count] of [[4100, 2], [4000, 3]]) {
      await forward(step);
      await waitFor(async () => (await offersSeen(bob)).length === count, { what: `${count} offers` });
    }
    assert.deepEqual(await offersSeen(bob), [callId, callId, callId]);
    await forward(21000);
    await Promise.all([alice.waitPhase('ended'), bob.waitPhase('ended')]);
    assert.equal(await alice.status(), 'No answer');
    assert.equal(await bob.status(), 'No answer');
    await forward(1300);
    await Promise.all([alice.waitPhase('idle'), bob.waitPhase('idle')]);
    assert.deepEqual(await bob.evaluate(() => window.__phases), ['ringing-in', 'ended', 'idle']);
    for (const page of [alice, bob]) await assertNothingLeft(assert, page);
  });

  test('two users ringing each other at once: the lower key answers the other ring, one call connects', async () => {
    await Promise.all([alice, bob].map((p) => p.evaluate(() => (window.__phases.length = 0))));
    const [lower, higher] = A.pkHex < B.pkHex ? [alice, bob] : [bob, alice];
    const results = await Promise.all([
      alice.evaluate((k) => KestroCall.startOutgoing(k, 'Bob', 'audio'), B.pkHex),
      bob.evaluate((k) => KestroCall.startOutgoing(k, 'Alice', 'audio'), A.pkHex),
    ]);
    assert.deepEqual(results, [{ ok: true }, { ok: true }]);
    await Promise.all([alice.waitPhase('active'), bob.waitPhase('active')]).catch(async (e) => {
      // What each side went through, to tell which way the rings crossed.
      const seen = await Promise.all(
        [lower, higher].map((p) =>
          p.evaluate(() => ({
            phases: window.__phases,
            lastError: KestroCall.state.lastError,
            connections: window.__pcs.map((pc) => `${pc.signalingState}/${pc.iceConnectionState}`),
          })),
        ),
      );
      throw new Error(`${e.message}; lower key: ${JSON.stringify(seen[0])}; higher key: ${JSON.stringify(seen[1])}`);
    });
    const ids = await Promise.all([alice, bob].map((p) => p.evaluate(() => KestroCall.state.callId)));
    assert.equal(ids[0], ids[1], 'one conference');
    assert.equal(await higher.evaluate(() => KestroCall.state.direction), 'out');
    assert.equal(await lower.evaluate(() => KestroCall.state.direction), 'in');
    assert.deepEqual(await higher.evaluate(() => window.__phases), ['ringing-out', 'connecting', 'active']);
    await assertMediaFlows(assert, lower);
    await assertMediaFlows(assert, higher);
    // The higher key refused the dropped ring as busy; that refusal must not end the live call.
    await sleep(500);
    assert.equal(await lower.phase(), 'active');
    await lower.control('End');
    await higher.waitPhase('ended');
    await forward(1300);
    await Promise.all([alice.waitPhase('idle'), bob.waitPhase('idle')]);
    for (const page of [alice, bob]) await assertNothingLeft(assert, page);
  });

  test('no page error along the way', () => {
    for (const page of [alice, bob]) assert.deepEqual(page.errors.map(String), []);
  });
});
