// Group audio calls between four pages with fake devices over the loopback relays: the host adds
// people to a two-party call, everyone hears everyone on every leg, presence carries the mute
// state, an invitation that is never answered goes after 25 s (a driven clock), the roster stops
// at five, members leave, the host leaving ends nothing for the others; and the refusals a
// page gives to Joins it cannot take ("busy", "full"), spoken by a page's bridge as a stand-in.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot } from '../../support/config.mjs';
import { startStack } from '../../support/services.mjs';
import { assertEveryLegHears, assertNothingLeft, callPage, launchCallBrowser, newKey, waitFor as waitBriefly } from './support.mjs';

// Signals cross the relays in well under a second on an idle machine, but take seconds on a
// loaded one: these waits are patient.
const waitFor = (check, opts = {}) => waitBriefly(check, { timeoutMs: 30000, ...opts });

const [A, B, C, D] = [newKey(), newKey(), newKey(), newKey()];
const labels = { [A.pkHex]: 'Alice Archer', [B.pkHex]: 'Bob Baker', [C.pkHex]: 'Carol Cole', [D.pkHex]: 'Dave Dunn' };
const shots = join(repoRoot, 'test-artifacts', 'calls');

const recordSignals = (page) =>
  page.evaluate(() => {
    window.__signals = [];
    ostravelle.on('kestro-call-signal', (s) => window.__signals.push({ from: s.fromPkHex, ...s.body }));
  });
const received = (page, type) => page.evaluate((t) => window.__signals.filter((b) => b.type === t), type);

// The tiles as a user reads them: name, sub-line and badges.
const tiles = (page) =>
  page.$$eval('.hc-tiles .hc-tile', (els) =>
    els.map((t) => {
      const badges = [t.querySelector('.hc-badge-host') && 'host', t.querySelector('.hc-badge-muted') && 'muted'].filter(Boolean);
      const sub = t.querySelector('.hc-tile-sub').textContent;
      return [t.querySelector('.hc-tile-name').textContent, sub, ...badges].filter(Boolean).join(' · ');
    }),
  );
const controls = (page) => page.$$eval('.hc-controls button', (bs) => bs.map((b) => b.getAttribute('aria-label')));
const roster = (page) => page.evaluate(() => [...KestroCall.state.participants.keys()]);

describe('group audio calls', () => {
  let stack;
  let browser;
  let alice; // the host; her overlay offers her contacts
  let bob;
  let carol;
  let dave;
  let all;
  before(async () => {
    mkdirSync(shots, { recursive: true });
    stack = await startStack();
    browser = await launchCallBrowser();
    [alice, bob, carol, dave] = await Promise.all([
      callPage(browser, A, { labels, clock: true, groups: true, contacts: [B.pkHex, C.pkHex, D.pkHex] }),
      callPage(browser, B, { labels, clock: true }),
      callPage(browser, C, { labels, clock: true }),
      callPage(browser, D, { labels, clock: true }),
    ]);
    all = [alice, bob, carol, dave];
    await Promise.all(all.map(recordSignals));
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  // Every page's clock moves together, so the bridges' age check still holds.
  const forward = (ms) => Promise.all(all.map((p) => p.clock.fastForward(ms)));

  test('three, then four people hear each other; presence, the 25 s invitation, the cap, leaving', async () => {
    await alice.evaluate((k) => KestroCall.startOutgoing(k, undefined, 'audio'), B.pkHex);
    await bob.waitPhase('ringing-in', 30000);
    await bob.control('Accept');
    await Promise.all([alice.waitPhase('active', 30000), bob.waitPhase('active', 30000)]);
    assert.deepEqual(await controls(alice), ['Mute', 'End', 'Speaker', 'Turn on video', 'Add participant']);
    assert.deepEqual(await controls(bob), ['Mute', 'End', 'Speaker', 'Turn on video'], 'only the host adds people');

    // Carol, picked from Alice's contacts in the overlay.
    await alice.control('Add participant');
    await alice.waitForSelector('.hc-picker:not([hidden])');
    assert.deepEqual(await alice.$$eval('.hc-picker-item', (bs) => bs.map((b) => b.textContent)), ['Carol Cole', 'Dave Dunn']);
    await alice.screenshot({ path: join(shots, 'group-add-person.png') });
    await alice.click('.hc-picker-item:text-is("Carol Cole")');
    await carol.waitPhase('ringing-in', 30000);
    assert.equal(await carol.status(), 'Alice Archer · group call · 1 other');
    assert.deepEqual((await received(carol, 'join')).map((j) => j.participants), [[A.pkHex, B.pkHex]]);
    assert.deepEqual((await received(bob, 'join')).map((j) => j.participants), [[C.pkHex]], 'a one-key delta');
    await carol.control('Accept');
    await carol.waitPhase('active', 30000);
    for (const page of [alice, bob, carol]) await assertEveryLegHears(assert, page, 2);
    await waitFor(async () => (await tiles(bob)).length === 3, { what: "Bob's three tiles" });
    assert.deepEqual(await tiles(bob), ['You · You', 'Alice Archer · host', 'Carol Cole']);

    // Presence: Bob mutes, and within the next beat the others' tiles show it.
    await bob.control('Mute');
    await forward(5100);
    await waitFor(async () => (await tiles(alice)).includes('Bob Baker · muted'), { what: "Bob's mute badge" });
    assert.ok((await received(carol, 'presence')).some((p) => p.from === B.pkHex && p.muted === true));
    await bob.control('Unmute');

    // Dave makes four; a fifth who never answers fills the call until the 25 s run out.
    await alice.evaluate(([k, l]) => KestroCall.addParticipant(k, l), [D.pkHex, 'Dave Dunn']);
    await dave.waitPhase('ringing-in', 30000);
    assert.equal(await dave.status(), 'Alice Archer · group call · 2 others');
    await dave.screenshot({ path: join(shots, 'group-ringing-in.png') });
    await dave.control('Accept');
    await dave.waitPhase('active', 30000);
    for (const page of all) await assertEveryLegHears(assert, page, 3);
    const add = (k, l) => alice.evaluate(([key, label]) => KestroCall.addParticipant(key, label), [k, l]);
    assert.deepEqual(await add(B.pkHex), { ok: false, err: 'already in call' });
    assert.deepEqual(await add(A.pkHex), { ok: false, err: 'self' });
    assert.deepEqual(await add(newKey().pkHex, 'Eve'), { ok: true });
    assert.deepEqual(await add(newKey().pkHex), { ok: false, err: 'full' });
    assert.deepEqual(await bob.evaluate((k) => KestroCall.addParticipant(k), newKey().pkHex), { ok: false, err: 'groups disabled' });
    await waitFor(async () => (await tiles(alice)).length === 5, { what: 'five tiles' });
    assert.deepEqual(await tiles(alice), [
      'You · You · host',
      'Bob Baker',
      'Carol Cole',
      'Dave Dunn',
      'Eve · Ringing…',
    ]);
    assert.ok((await controls(alice)).includes('Call is full'));
    await alice.screenshot({ path: join(shots, 'group-tiles.png') });
    await forward(25100);
    await waitFor(async () => (await roster(alice)).length === 3, { what: 'Eve gone after 25 s' });
    assert.ok((await controls(alice)).includes('Add participant'));

    // Dave leaves: everyone else keeps the others; Dave's history has one row per leg.
    await dave.control('Leave');
    await dave.waitPhase('idle', 30000);
    for (const page of [alice, bob, carol]) {
      await waitFor(async () => (await roster(page)).length === 2, { what: 'Dave gone' });
      assert.equal(await page.phase(), 'active');
    }
    const daveLegs = await dave.evaluate(() => window.__legEnded.splice(0));
    assert.deepEqual(daveLegs.map((l) => [l.group, l.label]), Array(3).fill([true, 'Group call with Alice Archer']));
    await assertNothingLeft(assert, dave);
    await bob.evaluate(() => (window.__legEnded.length = 0));

    // The host leaves: Bob and Carol go on together, and hear each other.
    await alice.control('Leave');
    await alice.waitPhase('idle', 30000);
    for (const page of [bob, carol]) {
      await waitFor(async () => (await roster(page)).length === 1, { what: 'Alice gone' });
      assert.equal(await page.phase(), 'active');
      await assertEveryLegHears(assert, page, 1);
    }
    assert.equal(await bob.textContent('.hc-name'), 'Carol Cole', 'the member left is the call');
    const bobLegs = await bob.evaluate(() => window.__legEnded.splice(0));
    assert.deepEqual(bobLegs.map((l) => [l.peerPkHex, l.reason]), [[A.pkHex, 'peer left']]);

    await bob.control('End');
    await carol.waitPhase('ended', 30000);
    assert.equal(await carol.status(), 'Call ended');
    await Promise.all([bob, carol].map((p) => p.waitPhase('idle', 30000)));
    for (const page of all) await assertNothingLeft(assert, page);
  });

  test('Joins a page cannot take are refused: "full" past five, "busy" while on a call', async () => {
    // A call left over by a failed case must not make these pages busy.
    for (const page of all) await page.evaluate(() => KestroCall.hangup());
    await Promise.all(all.map((p) => p.waitPhase('idle', 30000)));
    await Promise.all(all.map((p) => p.evaluate(() => (window.__signals.length = 0))));
    // Bob's bridge stands in for another client's host: it writes the Joins itself.
    const join = (to, participants) =>
      bob.evaluate(
        ([peer, keys]) =>
          ostravelle.invoke('sendCallSignal', {
            peerPkHex: peer,
            body: { type: 'join', callId: Math.random().toString(16).slice(2, 18), participants: keys },
          }),
        [to.key.pkHex, participants],
      );
    const others = (n) => Array.from({ length: n }, () => newKey().pkHex);
    const rows = [
      // [who is asked, roster sent besides the invitee, what Bob gets back, invitee's phase]
      [dave, [B.pkHex, ...others(4)], 'full', 'idle'],
      [dave, [B.pkHex, ...others(3), D.pkHex], null, 'ringing-in'],
    ];
    for (const [page, keys, refusal, phase] of rows) {
      const sent = await join(page, keys);
      assert.equal(sent.ok, true);
      if (refusal) {
        const leave = await waitFor(async () => (await received(bob, 'leave')).at(-1), { what: `"${refusal}"` });
        assert.deepEqual([leave.from, leave.reason], [page.key.pkHex, refusal]);
        await bob.evaluate(() => (window.__signals.length = 0));
      }
      await page.waitPhase(phase, 30000);
    }
    assert.equal(await dave.status(), 'Bob Baker · group call · 3 others');
    await dave.control('Decline');
    const hangup = await waitFor(async () => (await received(bob, 'hangup')).at(-1), { what: 'the decline' });
    assert.equal(hangup.reason, 'busy');

    // Carol on a call with Alice is busy for a Join of a new conference.
    await alice.evaluate((k) => KestroCall.startOutgoing(k, undefined, 'audio'), C.pkHex);
    await carol.waitPhase('ringing-in', 30000);
    await carol.control('Accept');
    await Promise.all([alice.waitPhase('active', 30000), carol.waitPhase('active', 30000)]);
    await join(carol, [B.pkHex, A.pkHex]);
    const leave = await waitFor(async () => (await received(bob, 'leave')).at(-1), { what: '"busy"' });
    assert.deepEqual([leave.from, leave.reason], [C.pkHex, 'busy']);
    assert.equal(await carol.phase(), 'active');
    // Only the one who placed the call adds people, and only during one.
    const addAs = (page) =>
      page.evaluate((k) => {
        window.KESTRO_GROUP_CALLS_ENABLED = true;
        return KestroCall.addParticipant(k);
      }, D.pkHex);
    assert.deepEqual(await addAs(carol), { ok: false, err: 'not host' });
    await alice.control('End');
    await Promise.all([alice, carol].map((p) => p.waitPhase('idle', 30000)));
    assert.deepEqual(await addAs(alice), { ok: false, err: 'not in a call' });
    for (const page of all) await assertNothingLeft(assert, page);
  });

  test('no page error along the way', () => {
    for (const page of all) assert.deepEqual(page.errors.map(String), []);
  });
});
