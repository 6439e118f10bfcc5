// One-to-one calls between two signed-in pages over the loopback relays: the whole ring, answer,
// talk and hang-up path with media really flowing, and the ways a ring ends without a call.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startStack } from '../../support/services.mjs';
import { assertMediaFlows, assertNothingLeft, callPage, launchCallBrowser, newKey, sleep } from './support.mjs';

const A = newKey();
const B = newKey();
const labels = { [A.pkHex]: 'Alice Archer', [B.pkHex]: 'Bob Baker' };

describe('two-party calls', () => {
  let stack;
  let browser;
  let alice;
  let bob;
  before(async () => {
    stack = await startStack();
    browser = await launchCallBrowser();
    [alice, bob] = await Promise.all([callPage(browser, A, { labels }), callPage(browser, B, { labels })]);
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
      await bob.press('Accept');
      await Promise.all([alice.waitPhase('active'), bob.waitPhase('active')]);
      await assertMediaFlows(assert, alice, { video: media === 'video' });
      await assertMediaFlows(assert, bob, { video: media === 'video' });
      await alice.press('End');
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
    });
  }
});
