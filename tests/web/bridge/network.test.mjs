// Kestro among other Nostr clients, against loopback relays with independent peers (nostr-tools in
// Node): inbox relays (kind 10050) both ways, the user's editable relay list and the pool following
// it, peers' profiles and the user's own (kind 0), and the copy of each sent message that the
// user's other devices read. The third default relay is a scripted one that lies where it matters.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { finalizeEvent } from 'nostr-tools/pure';
import * as nip17 from 'nostr-tools/nip17';
import * as nip59 from 'nostr-tools/nip59';
import * as nip19 from 'nostr-tools/nip19';
import { ports, relayUrls } from '../../support/config.mjs';
import { startRelay, startStack } from '../../support/services.mjs';
import { startHostileRelay } from '../../support/hostile-relay.mjs';
import { bridgePage, launchBridgeBrowser, newKey, nowS, publishRaw, queryRaw, relaysDelivered, sleep, waitFor } from './support.mjs';

const [R1, R2, R3] = relayUrls;
const ELSEWHERE = `ws://127.0.0.1:${ports.spareRelays[0]}`; // in none of Kestro's lists
const EVIL = `ws://127.0.0.1:${ports.spareRelays[1]}`;

// An event that claims `claimedPk` as its author but is signed by another key: its signature fails.
function forged(template, signerSk, claimedPk) {
  const ev = finalizeEvent(template, signerSk);
  return { ...ev, pubkey: claimedPk };
}

const relayTags = (ev) => ev.tags.filter((t) => t[0] === 'relay').map((t) => t[1]);
const newestOf = async (url, filter) => (await queryRaw(url, filter)).sort((a, b) => b.created_at - a.created_at)[0];

describe('network', () => {
  let stack, browser, scripted, evil, elsewhere;
  before(async () => {
    stack = await startStack({ own: true, relays: ports.relays.slice(0, 2) });
    scripted = await startHostileRelay(ports.relays[2]);
    evil = await startHostileRelay(ports.spareRelays[1]);
    elsewhere = await startRelay(ports.spareRelays[0]);
    browser = await launchBridgeBrowser();
  });
  after(async () => {
    await browser?.close();
    await Promise.all([scripted?.stop(), evil?.stop(), elsewhere?.stop(), stack?.stop()]);
  });

  const signedIn = async (key) => {
    const page = await bridgePage(browser);
    assert.equal((await page.call('init', { mnemonic: key.skHex })).ok, true);
    await waitFor(async () => (await page.call('status')).relaysConnected === 3, { what: 'three relays' });
    return page;
  };
  const inboxOf = async (page) => (await page.call('inbox')).messages;

  test("a peer's inbox relays receive the message and the call signal; lists a relay forged are ignored", async () => {
    const A = newKey();
    const P = newKey();
    const M = newKey();
    await publishRaw(R1, [finalizeEvent({ kind: 10050, created_at: nowS() - 60, tags: [['relay', ELSEWHERE]], content: '' }, P.sk)]);
    // The scripted relay answers the look-up with newer lists naming its accomplice: one whose
    // signature fails, one signed by someone else.
    const newer = { kind: 10050, created_at: nowS(), tags: [['relay', EVIL]], content: '' };
    scripted.serve = (_id, filter) =>
      filter.kinds?.includes(10050) && filter.authors?.includes(P.pkHex)
        ? [forged(newer, M.sk, P.pkHex), finalizeEvent(newer, M.sk)]
        : [];
    try {
      const page = await signedIn(A);
      const sent = await page.call('send', { to: P.pkHex, text: 'to your inbox relay' });
      assert.deepEqual(sent, { ok: true, acceptedBy: 4, totalRelays: 4 });
      const [wrap] = await waitFor(async () => {
        const found = await queryRaw(ELSEWHERE, { kinds: [1059], '#p': [P.pkHex] });
        return found.length ? found : null;
      }, { what: 'the wrap on the inbox relay' });
      const rumor = nip17.unwrapEvent(wrap, P.sk);
      assert.deepEqual([rumor.kind, rumor.pubkey, rumor.content], [14, A.pkHex, 'to your inbox relay']);

      const signal = await page.call('sendCallSignal', { peerPkHex: P.pkHex, body: { type: 'ring', callId: 'c1' } });
      assert.equal(signal.ok, true);
      const wraps = await waitFor(async () => {
        const found = await queryRaw(ELSEWHERE, { kinds: [1059], '#p': [P.pkHex] });
        return found.length === 2 ? found : null;
      }, { what: 'the call signal on the inbox relay' });
      const call = wraps.map((w) => nip17.unwrapEvent(w, P.sk)).find((r) => r.kind === 25460);
      assert.deepEqual(JSON.parse(call.content), { type: 'ring', callId: 'c1' });
      assert.equal(evil.received.filter((r) => r.frame[0] === 'EVENT').length, 0, 'nothing goes where a forged list points');
      await page.context().close();
    } finally {
      scripted.serve = () => [];
    }
  });

  test('the own inbox-relay list: published at sign-in, again after an edit; a published list on a new device is taken up', async () => {
    const A = newKey();
    const page = await signedIn(A);
    const mine = { kinds: [10050], authors: [A.pkHex] };
    await waitFor(async () => (await queryRaw(R1, mine)).length === 1, { what: 'the list at sign-in' });
    assert.deepEqual(relayTags(await newestOf(R1, mine)), [R1, R2, R3]);
    assert.equal((await page.call('relaysAdd', { url: ELSEWHERE })).ok, true);
    await waitFor(async () => relayTags(await newestOf(R1, mine)).length === 4, { what: 'the list after adding' });
    // The added relay's socket is new: the list may reach it a moment after the others.
    await waitFor(async () => (await newestOf(ELSEWHERE, mine)) !== undefined, { what: 'the list on the added relay' });
    assert.deepEqual(relayTags(await newestOf(ELSEWHERE, mine)), [R1, R2, R3, ELSEWHERE]);
    await page.context().close();

    // Another device of the same user, without a list of its own, uses the published one.
    const other = await bridgePage(browser);
    assert.equal((await other.call('init', { mnemonic: A.skHex })).ok, true);
    await waitFor(async () => (await other.call('relaysList')).relays.length === 4, { what: 'the published list taken up' });
    await waitFor(async () => (await other.call('status')).relaysConnected === 4, { what: 'four relays' });
    await other.context().close();
  });

  test('the relay list: refused entries, the pool follows each change, publishing uses it, it survives a reload', async () => {
    const A = newKey();
    const page = await signedIn(A);
    const urls = async () => (await page.call('relaysList')).relays.map((r) => r.url);
    const refused = [
      ['nothing', '   ', 'enter a relay address'],
      ['https', 'https://relay.example.com', 'a relay address starts with wss://'],
      ['plain ws to another host', 'ws://relay.example.com', 'a relay address starts with wss://'],
      ['not an address', 'relay.example.com', 'a relay address starts with wss://'],
      ['credentials', 'wss://me:secret@relay.example.com', 'a relay address carries no user name or password'],
      ['the same relay again', R1 + '/', 'that relay is already in the list'],
    ];
    for (const [what, url, err] of refused) {
      assert.deepEqual(await page.call('relaysAdd', { url }), { ok: false, err }, what);
    }
    assert.deepEqual(await urls(), [R1, R2, R3]);

    const added = await page.call('relaysAdd', { url: `  ${ELSEWHERE}  ` });
    assert.deepEqual(added.relays.map((r) => r.url), [R1, R2, R3, ELSEWHERE]);
    await waitFor(async () => (await page.call('relaysList')).relays.every((r) => r.state === 'connected'), { what: 'four connected' });
    assert.equal((await page.call('status')).relaysTotal, 4);

    // Removing the scripted relay closes its socket for good.
    assert.equal((await page.call('relaysRemove', { url: R3 })).ok, true);
    await waitFor(async () => scripted.connections() === 0, { what: 'the removed relay closed' });
    assert.deepEqual((await page.call('status')).relays, { total: 3, connected: 3 });
    // The new inbox-relay list still goes where the old one was, so that readers there learn of it.
    await scripted.waitForFrame((f) => f[0] === 'EVENT' && f[1]?.kind === 10050 && f[1].pubkey === A.pkHex && !relayTags(f[1]).includes(R3));
    await sleep(300);
    const before = scripted.received.length;
    const to = newKey().pkHex;
    const sent = await page.call('send', { to, text: 'over the new list' });
    assert.deepEqual(sent, { ok: true, acceptedBy: 3, totalRelays: 3, noInbox: [to] });
    await sleep(300);
    assert.equal(scripted.received.length, before, 'nothing more reaches a removed relay');

    assert.deepEqual(await page.call('relaysRemove', { url: 'wss://never.example.com' }), { ok: false, err: 'that relay is not in the list' });
    await page.call('relaysRemove', { url: R1 });
    await page.call('relaysRemove', { url: R2 });
    assert.deepEqual(await page.call('relaysRemove', { url: ELSEWHERE }), { ok: false, err: 'keep at least one relay' });
    assert.deepEqual(await urls(), [ELSEWHERE]);
    assert.deepEqual(JSON.parse(await page.local(`kestro.${A.pkHex}.relays`)), [ELSEWHERE]);

    await page.reopen();
    assert.equal((await page.call('init', { mnemonic: A.skHex })).ok, true);
    assert.deepEqual(await urls(), [ELSEWHERE]);
    await waitFor(async () => (await page.call('status')).relaysConnected === 1, { what: 'the one relay' });
    assert.equal((await page.call('status')).relaysTotal, 1);
    await page.context().close();
  });

  test("peers' profiles: the chosen name arrives, is kept, cut and cleaned; a forged newer one is ignored", async () => {
    const A = newKey();
    const P = newKey();
    const M = newKey();
    const content = { display_name: '<b>Zed</b>\u202e evil', name: 'zed', about: 'z'.repeat(1000), picture: 'https://pic.example/z.png' };
    await publishRaw(R1, [finalizeEvent({ kind: 0, created_at: nowS() - 60, tags: [], content: JSON.stringify(content) }, P.sk)]);
    scripted.serve = (_id, filter) =>
      filter.kinds?.includes(0) && filter.authors?.includes(P.pkHex)
        ? [forged({ kind: 0, created_at: nowS(), tags: [], content: JSON.stringify({ display_name: 'Mallory' }) }, M.sk, P.pkHex)]
        : [];
    try {
      const page = await signedIn(A);
      assert.deepEqual(await page.call('peerProfiles', { pkHexes: [P.pkHex] }), { ok: true, profiles: {} });
      const [arrived] = await waitFor(async () => {
        const got = await page.events('kestro-profile');
        return got.length ? got : null;
      }, { what: 'the profile' });
      assert.equal(arrived.pkHex, P.pkHex);
      assert.deepEqual(Object.keys(arrived.profile), ['displayName', 'name', 'about']);
      assert.equal(arrived.profile.displayName, '<b>Zed</b> evil');
      assert.equal(arrived.profile.name, 'zed');
      assert.equal([...arrived.profile.about].length, 281); // 280 and the ellipsis
      assert.deepEqual((await page.call('peerProfiles', { pkHexes: [P.pkHex] })).profiles, { [P.pkHex]: arrived.profile });
      assert.ok(!(await page.local(`kestro.${A.pkHex}.profiles`)).includes('pic.example'), 'no picture is kept');
      await page.context().close();
    } finally {
      scripted.serve = () => [];
    }
  });

  test("a relay a contact's record names is asked about that contact alone, never the user's other peers", async () => {
    const [A, P, Q] = [newKey(), newKey(), newKey()];
    const page = await signedIn(A);
    const profileAsks = (relay, from) =>
      relay.received.slice(from).filter((f) => f.frame[0] === 'REQ' && f.frame[2]?.kinds?.includes(0)).map((f) => f.frame[2].authors);
    const fromEvil = evil.received.length;
    const fromScripted = scripted.received.length;
    assert.equal((await page.call('contactsAdd', { name: nip19.nprofileEncode({ pubkey: P.pkHex, relays: [EVIL] }) })).ok, true);
    assert.equal((await page.call('contactsAdd', { name: Q.pkHex })).ok, true);
    await page.call('peerProfiles', {});
    const asked = await waitFor(() => {
      const got = profileAsks(evil, fromEvil);
      return got.length ? got : null;
    }, { what: "the contact's relay asked" });
    await waitFor(() => profileAsks(scripted, fromScripted).length > 0, { what: 'the own relay asked' });
    assert.deepEqual(asked, [[P.pkHex]], 'only the contact who named it');
    assert.deepEqual(profileAsks(scripted, fromScripted).flat().sort(), [P.pkHex, Q.pkHex].sort(), 'the own relays about everyone');
    await page.context().close();
  });

  test("the user's own profile round-trips through the relays, keeping what other clients set", async () => {
    const U = newKey();
    const M = newKey();
    await publishRaw(R1, [
      finalizeEvent({ kind: 0, created_at: nowS() - 60, tags: [], content: JSON.stringify({ name: 'old', lud16: 'u@pay.example' }) }, U.sk),
    ]);
    // A lying relay's newer profile for the user, not signed by them, must not be taken as theirs.
    scripted.serve = (_id, filter) =>
      filter.kinds?.includes(0) && filter.authors?.includes(U.pkHex)
        ? [forged({ kind: 0, created_at: nowS(), tags: [], content: JSON.stringify({ name: 'mallory' }) }, M.sk, U.pkHex)]
        : [];
    try {
      const first = await signedIn(U);
      assert.equal((await first.call('getProfile')).profile.username, 'old');
      const fields = { firstName: 'Mary Ann', lastName: 'Le Guin', username: 'ursula_k', picture: 'https://pic.example/u.png', about: 'writes' };
      const saved = await first.call('updateProfile', { ...fields, displayName: 'ignored' });
      assert.deepEqual(saved, { ok: true, accepted: 3, total: 3 });
      assert.deepEqual(await first.call('updateProfile', fields), { ok: true, accepted: 0, total: 0 }, 'an unchanged profile is not sent again');
      const refusals = [
        [{ picture: 'javascript:alert(1)' }, 'picture must be a http(s) URL'],
        [{ username: 'al.ice' }, 'username is a-z, 0-9, _ (1-30 chars)'],
      ];
      for (const [change, err] of refusals) assert.deepEqual(await first.call('updateProfile', { ...fields, ...change }), { ok: false, err });
      await first.context().close();

      const published = JSON.parse((await newestOf(R2, { kinds: [0], authors: [U.pkHex] })).content);
      assert.equal(published.lud16, 'u@pay.example');
      assert.equal(published.display_name, 'Mary Ann Le Guin');

      const second = await signedIn(U); // another device: nothing kept there
      assert.deepEqual((await second.call('getProfile')).profile, { ...fields, displayName: 'Mary Ann Le Guin' });
      await second.context().close();
    } finally {
      scripted.serve = () => [];
    }
  });

  test("a sent message reaches the user's other device as outbound, once, and stays once on the first", async () => {
    const A = newKey();
    const P = newKey();
    const first = await signedIn(A);
    const second = await signedIn(A);
    await first.clearEvents();
    const sent = await first.call('send', { to: P.pkHex, text: 'from the first device' });
    assert.equal(sent.ok, true);
    const [copy] = await waitFor(async () => {
      const got = await inboxOf(second);
      return got.length ? got : null;
    }, { what: 'the copy on the second device' });
    assert.deepEqual(
      { ...copy, createdAt: 0 },
      { id: copy.id, kind: 14, peerPkHex: P.pkHex, senderPkHex: A.pkHex, meHex: A.pkHex, text: 'from the first device', createdAt: 0, direction: 'out', rumorId: copy.rumorId },
    );
    await relaysDelivered(second, A.pkHex, [R1, R2]); // every relay's copy has come in (the scripted one forwards none)
    assert.equal((await inboxOf(second)).length, 1);
    const mine = await inboxOf(first);
    assert.deepEqual(mine.map((m) => [m.id, m.direction]), [[copy.id, 'out']]);
    assert.equal(mine[0].rumorId, copy.rumorId, 'both devices name the same message');
    assert.equal((await first.events('kestro-message')).length, 1);
    // The peer gets the message once per relay, never the copy.
    const theirs = await queryRaw(R1, { kinds: [1059], '#p': [P.pkHex] });
    assert.deepEqual(theirs.map((w) => nip17.unwrapEvent(w, P.sk).content), ['from the first device']);

    // Another client's copy of what the user sent from there lands the same way, once.
    const message = { kind: 14, created_at: nowS(), tags: [['p', P.pkHex]], content: 'from another client' };
    await publishRaw(R2, [nip59.wrapEvent(message, A.sk, P.pkHex), nip59.wrapEvent(message, A.sk, A.pkHex)]);
    await waitFor(async () => (await inboxOf(second)).length === 2, { what: "the other client's copy" });
    const last = (await inboxOf(second)).find((m) => m.text === 'from another client');
    assert.deepEqual([last.peerPkHex, last.direction], [P.pkHex, 'out']);
    await relaysDelivered(first, A.pkHex, [R2]);
    assert.equal((await inboxOf(first)).filter((m) => m.text === 'from another client').length, 1);
    await first.context().close();
    await second.context().close();
  });
});
