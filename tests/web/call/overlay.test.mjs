// The call overlay and pill as a user sees them through a video call: the name, status line and
// controls of each phase, minimising with Escape, the pill and its texts, the "#call" deep link.
// A screenshot of each phase goes to test-artifacts/calls/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot } from '../../support/config.mjs';
import { startStack } from '../../support/services.mjs';
import { assertNothingLeft, callPage, launchCallBrowser, newKey, waitFor } from './support.mjs';

const A = newKey();
const B = newKey();
const C = newKey();
const labels = { [A.pkHex]: 'Alice Archer', [B.pkHex]: 'Bob Baker', [C.pkHex]: 'Carol Cole' };
const shots = join(repoRoot, 'test-artifacts', 'calls');

// What the call interface shows: visible parts, the name and status, and the control labels.
const view = (page) =>
  page.evaluate(() => {
    const shown = (sel) => {
      const el = document.querySelector(sel);
      return !!el && !el.closest('[hidden]') && el.getClientRects().length > 0;
    };
    return {
      overlay: shown('.hc-overlay'),
      pill: shown('.hc-pill'),
      card: shown('.hc-card'),
      remoteVideo: shown('.hc-remote-video'),
      localVideo: shown('.hc-local-video'),
      name: document.querySelector('.hc-name')?.textContent,
      initials: document.querySelector('.hc-avatar')?.textContent,
      status: document.querySelector('.hc-status')?.textContent,
      vstatus: shown('.hc-vstatus') ? document.querySelector('.hc-vstatus').textContent : null,
      controls: [...document.querySelectorAll('.hc-controls button')].map((b) => b.getAttribute('aria-label')),
      pillText: shown('.hc-pill') ? document.querySelector('.hc-pill-text').textContent : null,
    };
  });

describe('call overlay', () => {
  let stack;
  let browser;
  let alice;
  let bob;
  before(async () => {
    mkdirSync(shots, { recursive: true });
    stack = await startStack();
    browser = await launchCallBrowser();
    [alice, bob] = await Promise.all([callPage(browser, A, { labels }), callPage(browser, B, { labels })]);
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  test('each phase of a video call, the pill and the deep link', async () => {
    assert.deepEqual(await view(alice), { ...(await view(alice)), overlay: false, pill: false }, 'idle shows nothing');
    alice.evaluate((k) => KestroCall.startOutgoing(k, undefined, 'video'), B.pkHex);
    await bob.waitPhase('ringing-in');
    await alice.screenshot({ path: join(shots, 'ringing-out.png') });
    await bob.screenshot({ path: join(shots, 'ringing-in.png') });
    const out = await view(alice);
    assert.equal(out.name, 'Bob Baker');
    assert.equal(out.initials, 'BB');
    assert.equal(out.status, 'Video · Ringing…');
    assert.deepEqual(out.controls, ['Mute', 'End', 'Camera off', 'Flip camera']);
    assert.equal(out.localVideo, true);
    const inc = await view(bob);
    assert.equal(inc.status, 'Incoming video call…');
    assert.deepEqual(inc.controls, ['Decline', 'Accept']);
    assert.equal(inc.localVideo, false, 'no preview while ringing in');

    await bob.control('Accept');
    await Promise.all([alice.waitPhase('active'), bob.waitPhase('active')]);
    await waitFor(async () => (await view(bob)).remoteVideo, { what: 'remote video' });
    await waitFor(async () => /^Alice Archer · \d+:\d\d$/.test((await view(bob)).vstatus ?? ''), { what: 'clock' });
    await bob.screenshot({ path: join(shots, 'active-video.png') });
    const act = await view(bob);
    assert.equal(act.card, false, 'the card gives way to the video');
    assert.equal(act.localVideo, true);

    await bob.control('Mute');
    assert.deepEqual((await view(bob)).controls, ['Unmute', 'End', 'Camera off', 'Flip camera']);
    assert.equal(await bob.evaluate(() => window.__tracks.find((t) => t.kind === 'audio' && t.readyState === 'live').enabled), false);
    await bob.control('Camera off');
    assert.equal((await view(bob)).localVideo, false);
    await bob.control('Camera on');
    await bob.control('Unmute');

    await bob.keyboard.press('Escape');
    const mini = await view(bob);
    assert.equal(mini.overlay, false);
    assert.match(mini.pillText, /^in video · Alice Archer · \d+:\d\d$/);
    await bob.screenshot({ path: join(shots, 'pill.png') });
    await bob.evaluate(() => (location.hash = '#call'));
    await waitFor(async () => (await view(bob)).overlay, { what: 'restored by #call' });
    await bob.keyboard.press('Escape');
    await bob.click('.hc-pill-text');
    assert.equal((await view(bob)).overlay, true, 'a click on the pill restores');
    await bob.control('End');
    assert.equal(await bob.phase(), 'ended');
    assert.deepEqual((await view(bob)).controls, []);
    await alice.waitPhase('ended');
    await alice.screenshot({ path: join(shots, 'ended.png') });
    assert.equal((await view(alice)).status, 'Call ended');
    await Promise.all([alice.waitPhase('idle'), bob.waitPhase('idle')]);
    for (const page of [alice, bob]) await assertNothingLeft(assert, page);
  });

  test('an audio call: its controls and the pill while ringing in', async () => {
    alice.evaluate((k) => KestroCall.startOutgoing(k, 'Bob Baker', 'audio'), B.pkHex);
    await bob.waitPhase('ringing-in');
    assert.deepEqual((await view(alice)).controls, ['Mute', 'End', 'Speaker']);
    await bob.keyboard.press('Escape');
    assert.equal((await view(bob)).pillText, 'incoming call · Alice Archer');
    await bob.click('.hc-pill-text');
    await bob.control('Accept');
    await Promise.all([alice.waitPhase('active'), bob.waitPhase('active')]);
    await alice.control('Speaker');
    assert.deepEqual((await view(alice)).controls, ['Mute', 'End', 'Earpiece', 'Turn on video']);
    await alice.screenshot({ path: join(shots, 'active-audio.png') });
    await bob.keyboard.press('Escape');
    await bob.click('.hc-pill-end');
    const ended = await view(bob);
    assert.deepEqual([ended.overlay, ended.pillText], [false, 'call'], "the pill's End ends the call without restoring");
    await Promise.all([alice.waitPhase('idle'), bob.waitPhase('idle')]);
    for (const page of [alice, bob]) await assertNothingLeft(assert, page);
    for (const page of [alice, bob]) assert.deepEqual(page.errors.map(String), []);
  });

  test('a call whose connection cannot form shows "Connecting…" until it is ended', async () => {
    // Carol may use relayed paths only and no relay server is offered: no path can form.
    const carol = await callPage(browser, C, { labels, relayOnly: true });
    await alice.evaluate(() => (window.__legEnded.length = 0));
    carol.evaluate((k) => KestroCall.startOutgoing(k, undefined, 'video'), A.pkHex);
    await alice.waitPhase('ringing-in');
    await alice.control('Accept');
    await Promise.all([alice.waitPhase('connecting'), carol.waitPhase('connecting')]);
    assert.equal((await view(alice)).status, 'Video · Connecting…');
    assert.deepEqual((await view(alice)).controls, ['Mute', 'End', 'Camera off', 'Flip camera']);
    await alice.screenshot({ path: join(shots, 'connecting.png') });
    await alice.keyboard.press('Escape');
    assert.equal((await view(alice)).pillText, 'connecting · Carol Cole');
    await alice.click('.hc-pill-end');
    await carol.waitPhase('ended');
    assert.equal((await view(carol)).status, 'Call ended');
    await Promise.all([alice.waitPhase('idle'), carol.waitPhase('idle')]);
    assert.deepEqual(await alice.evaluate(() => window.__legEnded.length), 0, 'a leg that never connected is no history');
    for (const page of [alice, carol]) await assertNothingLeft(assert, page);
  });
});
