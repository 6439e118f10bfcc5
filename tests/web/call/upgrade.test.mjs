// Turning a voice call into video between two pages with fake devices: accepted (decoded frames
// grow on both sides), declined, timed out on a driven clock, the camera refused on either side,
// and the reply dialect following the offer's (a stand-in speaks the older camelCase names).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot } from '../../support/config.mjs';
import { startStack } from '../../support/services.mjs';
import { assertMediaFlows, assertNothingLeft, callPage, launchCallBrowser, newKey, waitFor as waitBriefly } from './support.mjs';

// Signals cross the relays in well under a second on an idle machine, but take seconds on a
// loaded one: these waits are patient.
const waitFor = (check, opts = {}) => waitBriefly(check, { timeoutMs: 30000, ...opts });

const A = newKey();
const B = newKey();
const C = newKey();
const labels = { [A.pkHex]: 'Alice Archer', [B.pkHex]: 'Bob Baker', [C.pkHex]: 'Carol Cole' };
const shots = join(repoRoot, 'test-artifacts', 'calls');

const recordSignals = (page) =>
  page.evaluate(() => {
    window.__signals = [];
    ostravelle.on('kestro-call-signal', (s) => window.__signals.push(s.body));
  });
// Upgrade bodies a page has received since the last call, once there are at least `count`.
async function upgradeSignals(page, count = 1) {
  const read = () =>
    page.evaluate(() => window.__signals.filter((b) => /^upgrade/.test(b.type)).map(({ type, reason }) => ({ type, reason })));
  if (count > 0) await waitFor(async () => (await read()).length >= count, { what: `${count} upgrade signals` });
  const got = await read();
  await page.evaluate(() => (window.__signals.length = 0));
  return got;
}

// What the upgrade shows: the modal's title, the banner and the call's media.
const look = (page) =>
  page.evaluate(() => {
    const shown = (sel) => {
      const el = document.querySelector(sel);
      return !!el && !el.closest('[hidden]') && el.getClientRects().length > 0;
    };
    return {
      modal: shown('.hc-upgrade-modal') ? document.querySelector('.hc-upgrade-title').textContent : null,
      banner: shown('.hc-upgrade-banner') ? document.querySelector('.hc-upgrade-banner').textContent : null,
      media: KestroCall.state.media,
    };
  });
const liveVideoTracks = (page) =>
  page.evaluate(() => window.__tracks.filter((t) => t.kind === 'video' && t.readyState === 'live').length);
const modalButton = (page, text) => page.click(`.hc-upgrade-modal button:text-is("${text}")`);

async function connect(caller, callee) {
  // A call left over by a failed case must not make this one busy.
  for (const page of [caller, callee]) await page.evaluate(() => KestroCall.hangup());
  await Promise.all([caller, callee].map((p) => p.waitPhase('idle', 30000)));
  await caller.evaluate((k) => KestroCall.startOutgoing(k, undefined, 'audio'), callee.key.pkHex);
  await callee.waitPhase('ringing-in', 30000);
  await callee.control('Accept');
  await Promise.all([caller.waitPhase('active', 30000), callee.waitPhase('active', 30000)]);
  await Promise.all([caller, callee].map((p) => p.evaluate(() => (window.__signals.length = 0))));
}

async function hangUp(pages) {
  await pages[0].evaluate(() => KestroCall.hangup());
  await Promise.all(pages.map((p) => p.waitPhase('idle', 30000)));
  for (const page of pages) await assertNothingLeft(assert, page);
}

describe('audio to video', () => {
  let stack;
  let browser;
  let alice;
  let bob;
  let carol; // her camera is refused
  before(async () => {
    mkdirSync(shots, { recursive: true });
    stack = await startStack();
    browser = await launchCallBrowser();
    [alice, bob, carol] = await Promise.all([
      callPage(browser, A, { labels, clock: true }),
      callPage(browser, B, { labels, clock: true }),
      callPage(browser, C, { labels, clock: true, camera: false }),
    ]);
    await Promise.all([alice, bob, carol].map(recordSignals));
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  // Every page's clock moves together, so the bridges' age check still holds.
  const forward = (ms) => Promise.all([alice, bob, carol].map((p) => p.clock.fastForward(ms)));

  test('accepted: both sides send and receive video, and the controls change to the video set', async () => {
    await connect(alice, bob);
    await alice.control('Turn on video');
    await waitFor(async () => (await look(bob)).modal, { what: 'the modal' });
    assert.equal((await look(bob)).modal, 'Alice Archer wants to turn on video');
    assert.equal(await bob.textContent('.hc-upgrade-text'), 'The call stays on audio if you decline.');
    assert.ok(await alice.isVisible('#kestro-call-ui button[aria-label="Requesting video…"]:disabled'));
    await bob.screenshot({ path: join(shots, 'upgrade-modal.png') });
    await modalButton(bob, 'Accept');
    await waitFor(async () => (await look(alice)).media === 'video', { what: 'the asker on video' });
    assert.equal((await look(bob)).media, 'video');
    assert.deepEqual(await upgradeSignals(alice), [{ type: 'upgrade-answer', reason: undefined }]);
    await assertMediaFlows(assert, alice, { video: true });
    await assertMediaFlows(assert, bob, { video: true });
    for (const page of [alice, bob]) {
      await waitFor(() => page.isVisible('.hc-remote-video'), { what: 'the remote video' });
      assert.ok(await page.isVisible('.hc-local-video'));
      assert.ok(await page.isVisible('#kestro-call-ui button[aria-label="Flip camera"]'));
    }
    await bob.screenshot({ path: join(shots, 'upgrade-accepted.png') });
    await hangUp([alice, bob]);
  });

  test('declined, then timed out: each side falls back to audio and says why', async () => {
    await connect(alice, bob);
    await bob.control('Turn on video');
    await waitFor(async () => (await look(alice)).modal, { what: 'the modal' });
    await modalButton(alice, 'Decline');
    await waitFor(async () => (await look(bob)).banner === 'Video declined', { what: '"Video declined"' });
    await bob.screenshot({ path: join(shots, 'upgrade-banner.png') });
    assert.deepEqual(await upgradeSignals(bob), [{ type: 'upgrade-decline', reason: 'declined' }]);
    assert.deepEqual(await upgradeSignals(alice), [{ type: 'upgrade-offer', reason: undefined }]);
    assert.equal(await liveVideoTracks(bob), 0, 'the asker closed its camera');
    assert.deepEqual([(await look(alice)).media, (await look(bob)).media], ['audio', 'audio']);
    // The asker's half-made offer is gone and the call still carries sound both ways.
    await assertMediaFlows(assert, alice);
    await assertMediaFlows(assert, bob);

    // Nobody answers: when the 30 s wait runs out on both sides, the asker says "timeout" and
    // shows "No answer to video"; the modal declines with "timeout" and closes.
    await alice.control('Turn on video');
    await waitFor(async () => (await look(bob)).modal, { what: 'the modal' });
    await forward(30100);
    await waitFor(async () => (await look(alice)).banner === 'No answer to video', { what: '"No answer to video"' });
    await waitFor(async () => (await look(bob)).modal === null, { what: 'the modal gone' });
    assert.deepEqual(await upgradeSignals(bob, 2), [
      { type: 'upgrade-offer', reason: undefined },
      { type: 'upgrade-decline', reason: 'timeout' },
    ]);
    assert.deepEqual(await upgradeSignals(alice), [{ type: 'upgrade-decline', reason: 'timeout' }]);
    assert.equal(await liveVideoTracks(alice), 0);
    await assertMediaFlows(assert, alice);
    await assertMediaFlows(assert, bob);
    assert.deepEqual([(await look(alice)).media, (await look(bob)).media], ['audio', 'audio']);
    await hangUp([alice, bob]);
  });

  test('a refused camera: asking shows "Camera blocked"; accepting declines and stays on audio', async () => {
    await connect(alice, carol);
    await carol.control('Turn on video');
    await waitFor(async () => (await look(carol)).banner === 'Camera blocked', { what: '"Camera blocked"' });
    assert.deepEqual(await upgradeSignals(alice, 0), [], 'no offer went out');

    await alice.control('Turn on video');
    await waitFor(async () => (await look(carol)).modal, { what: 'the modal' });
    await modalButton(carol, 'Accept');
    await waitFor(async () => (await look(carol)).banner === 'Camera blocked · staying on audio', { what: 'the banner' });
    await waitFor(async () => (await look(alice)).banner === 'Video declined', { what: '"Video declined"' });
    assert.deepEqual(await upgradeSignals(alice), [{ type: 'upgrade-decline', reason: 'declined' }]);
    assert.deepEqual([(await look(alice)).media, (await look(carol)).media], ['audio', 'audio']);
    for (const page of [alice, carol]) assert.equal(await liveVideoTracks(page), 0, 'no camera left open');
    await assertMediaFlows(assert, carol);
    await hangUp([alice, carol]);
  });

  test('replies follow the dialect of the offer they answer', async () => {
    await connect(alice, bob);
    // Alice's page stands in for a peer that writes the upgrade offer itself, under either name,
    // with a real offer from her connection; it reads Bob's reply and undoes the offer after a
    // decline.
    const offerAs = (type) =>
      alice.evaluate(async ([t, peer]) => {
        const pc = window.__pcs.filter((p) => p.connectionState !== 'closed').at(-1);
        const cam = await navigator.mediaDevices.getUserMedia({ video: true });
        window.__standIn = { pc, cam, sender: pc.addTrack(cam.getVideoTracks()[0], cam) };
        const offer = await pc.createOffer();
        await pc.setLocalDescription(offer);
        await ostravelle.invoke('sendCallSignal', {
          peerPkHex: peer,
          body: { type: t, sdp: offer.sdp, callId: KestroCall.state.callId },
        });
      }, [type, B.pkHex]);
    const undo = () =>
      alice.evaluate(async () => {
        const { pc, cam, sender } = window.__standIn;
        await pc.setLocalDescription({ type: 'rollback' });
        pc.removeTrack(sender);
        for (const t of cam.getTracks()) t.stop();
      });
    const rows = [
      ['upgradeOffer', 'Decline', { type: 'upgradeDecline', reason: 'declined' }],
      ['upgrade-offer', 'Decline', { type: 'upgrade-decline', reason: 'declined' }],
      ['upgradeOffer', 'Accept', { type: 'upgradeAnswer', reason: undefined }],
    ];
    for (const [type, press, reply] of rows) {
      await offerAs(type);
      await waitFor(async () => (await look(bob)).modal, { what: `the modal for ${type}` });
      await modalButton(bob, press);
      assert.deepEqual(await upgradeSignals(alice), [reply], `${type} → ${press}`);
      if (press === 'Decline') await undo();
    }
    assert.equal((await look(bob)).media, 'video');
    await alice.evaluate(() => window.__standIn.cam.getTracks().forEach((t) => t.stop()));
    await hangUp([alice, bob]);
  });

  test('no page error along the way', () => {
    for (const page of [alice, bob, carol]) assert.deepEqual(page.errors.map(String), []);
  });
});
