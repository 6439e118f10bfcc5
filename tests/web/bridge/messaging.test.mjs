// Messaging between two pages through three real relays, names through the gateway stand-in,
// the unwrap checks, call signals, and interoperability with an independent NIP-17 implementation.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { getPublicKey } from 'nostr-tools/pure';
import * as nip19 from 'nostr-tools/nip19';
import * as nip17 from 'nostr-tools/nip17';
import { readVectors, relayUrls, ports } from '../../support/config.mjs';
import { startStack } from '../../support/services.mjs';
import { launchBridgeBrowser, bridgePage, handWrap, newKey, nowS, publishRaw, queryRaw, relaysDelivered, sleep, waitFor } from './support.mjs';

const giftwraps = readVectors('giftwrap-examples.json');
const spareRelay = `ws://127.0.0.1:${ports.spareRelays[0]}`;

describe('messaging', () => {
  let stack, browser, alice, bob, A, B;
  before(async () => {
    stack = await startStack();
    browser = await launchBridgeBrowser();
    [A, B] = [newKey(), newKey()];
    alice = await bridgePage(browser);
    bob = await bridgePage(browser);
    assert.equal((await alice.call('init', { mnemonic: A.skHex })).ok, true);
    assert.equal((await bob.call('init', { mnemonic: B.skHex })).ok, true);
    for (const p of [alice, bob]) {
      await waitFor(async () => (await p.call('status')).relaysConnected === 3, { what: 'three relays' });
    }
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  const inboxOf = async (page) => (await page.call('inbox')).messages;
  const waitInbox = (page, n) =>
    waitFor(async () => ((await inboxOf(page)).length >= n ? inboxOf(page) : null), { what: `${n} messages` });

  test('a message arrives exactly, stored once and announced once although three relays deliver it', async () => {
    const text = '  hello Bob,\n\ttwo  spaces kept  ';
    await bob.clearEvents();
    const sent = await alice.call('send', { to: B.pkHex, text });
    assert.deepEqual(sent, { ok: true, acceptedBy: 3, totalRelays: 3 });
    const [got] = await waitInbox(bob, 1);
    await relaysDelivered(bob, B.pkHex, relayUrls); // the other relays' copies have come in
    assert.equal((await inboxOf(bob)).length, 1);
    assert.equal((await bob.events('kestro-message')).length, 1);
    assert.deepEqual(Object.keys(got), ['id', 'kind', 'peerPkHex', 'senderPkHex', 'meHex', 'text', 'createdAt', 'direction', 'rumorId']);
    assert.match(got.rumorId, /^[0-9a-f]{64}$/);
    assert.deepEqual(
      { ...got, createdAt: 0 },
      { id: got.id, kind: 14, peerPkHex: A.pkHex, senderPkHex: A.pkHex, meHex: B.pkHex, text, createdAt: 0, direction: 'in', rumorId: got.rumorId },
    );
    assert.ok(Math.abs(got.createdAt - nowS()) < 10);
    const [mine] = await inboxOf(alice);
    // Alice's record carries the id of the copy wrapped to herself, the one her other devices read.
    assert.deepEqual(
      { ...mine, createdAt: 0 },
      { id: mine.id, kind: 14, peerPkHex: B.pkHex, senderPkHex: A.pkHex, meHex: A.pkHex, text, createdAt: 0, direction: 'out', rumorId: got.rumorId },
    );
    assert.notEqual(mine.id, got.id);
    const [copy] = await waitFor(async () => {
      const found = await queryRaw(relayUrls[0], { ids: [mine.id] });
      return found.length ? found : null;
    }, { what: "Alice's copy on her relay" });
    assert.deepEqual(copy.tags, [['p', A.pkHex]]);
    // The wrap on the relay: back-dated within two days, addressed to Bob only.
    const [wrap] = (await queryRaw(relayUrls[0], { ids: [got.id] }));
    assert.deepEqual(wrap.tags, [['p', B.pkHex]]);
    assert.ok(wrap.created_at <= nowS() && wrap.created_at > nowS() - 172800);
  });

  test('send refuses empty texts', async () => {
    for (const text of [undefined, '', '   \n ']) {
      assert.deepEqual(await alice.call('send', { to: B.pkHex, text }), { ok: false, err: 'empty message' });
    }
  });

  const marks = [
    ['sets a mark', { upToCreatedAt: 1000 }, 1000],
    ['an older time keeps the stored mark', { upToCreatedAt: 500 }, 1000],
    ['a later time moves it', { upToCreatedAt: 2000 }, 2000],
    ['a time that is not a number means now', { upToCreatedAt: 'soon' }, 'now'],
  ];
  for (const [what, payload, expected] of marks) {
    test(`markThreadRead ${what}`, async () => {
      const r = await bob.call('markThreadRead', { peerPkHex: A.pkHex.toUpperCase(), ...payload });
      const want = expected === 'now' ? r.readUpTo : expected;
      if (expected === 'now') assert.ok(Math.abs(r.readUpTo - nowS()) < 5);
      assert.deepEqual(r, { ok: true, readUpTo: want });
      assert.equal((await bob.call('inbox')).readState[A.pkHex], want);
    });
  }

  test('markThreadRead without a peer changes nothing', async () => {
    assert.deepEqual(await bob.call('markThreadRead', { upToCreatedAt: 5 }), { ok: true });
  });

  const bobNpub = () => nip19.npubEncode(B.pkHex);
  const resolutions = [
    ['a bare name gets ".x" and is lower-cased', 'BoB', '/api/name/bob.x', () => ({ np: B.pkHex }), 'bob.x', relayUrls],
    ['a "kestro:" prefix in any case is removed', 'KeStRo:bob.X', '/api/name/bob.x', () => ({ np: B.pkHex }), 'bob.x', relayUrls],
    ['a name with a dot keeps its suffix', 'bob.eth', '/api/name/bob.eth', () => ({ np: B.pkHex }), 'bob.eth', relayUrls],
    ['np given as an npub', 'bobn', '/api/name/bobn.x', () => ({ np: ` ${bobNpub()} ` }), 'bobn.x', relayUrls],
    ['np in upper-case hex', 'bobu', '/api/name/bobu.x', () => ({ np: B.pkHex.toUpperCase() }), 'bobu.x', relayUrls],
    ['nr: each ws URL once, other schemes dropped', 'bobr', '/api/name/bobr.x',
      () => ({ np: B.pkHex, nr: `${spareRelay}, https://x.example ${relayUrls[0]},,${spareRelay}\nWSS://Up.example` }),
      'bobr.x', [spareRelay, relayUrls[0], 'WSS://Up.example']],
    ['nr without any ws URL: the own relays', 'bobw', '/api/name/bobw.x', () => ({ np: B.pkHex, nr: 'https://a.example' }), 'bobw.x', relayUrls],
  ];
  for (const [what, input, path, records, name, relays] of resolutions) {
    test(`names: ${what}`, async () => {
      await stack.gateway.setRoutes({ [path]: { body: { records: records(), other: 1 } } });
      await alice.call('contactsRemove', { pkHex: B.pkHex });
      const r = await alice.call('contactsAdd', { name: input });
      assert.equal(r.ok, true, r.err);
      assert.deepEqual({ ...r.contact, addedAt: 0 }, { pkHex: B.pkHex, name, relays, addedAt: 0 });
      assert.ok((await stack.gateway.requests()).includes(path));
    });
  }

  const nameFailures = [
    ['no registration', 'carol', {}, 'carol.x: no on-chain registration'],
    ['the name service failing', 'gus', { '/api/name/gus.x': { status: 503, body: { error: 'down' } } },
      'gus.x: the name service failed (error 503); try again later'],
    ['no np record', 'dave', { '/api/name/dave.x': { body: { records: { nr: spareRelay } } } },
      "dave.x: no np record on chain (owner hasn't published a Nostr key)"],
    ['an np that is no key', 'erin', { '/api/name/erin.x': { body: { records: { np: 'npub1zzz' } } } },
      "erin.x: no np record on chain (owner hasn't published a Nostr key)"],
    ['a body that is not JSON', 'fay', { '/api/name/fay.x': { body: 'not json' } }, null],
    ['an empty recipient', '  ', {}, 'empty recipient'],
  ];
  for (const [what, input, routes, err] of nameFailures) {
    test(`names fail: ${what}`, async () => {
      await stack.gateway.setRoutes(routes);
      for (const r of [await alice.call('send', { to: input, text: 'x' }), await alice.call('contactsAdd', { name: input })]) {
        assert.equal(r.ok, false);
        if (err) assert.equal(r.err, err);
        else assert.match(r.err, /JSON/);
      }
    });
  }

  test('keys resolve without asking the gateway', async () => {
    await stack.gateway.setRoutes({});
    const before = (await stack.gateway.requests()).length;
    await alice.call('contactsRemove', { pkHex: B.pkHex });
    const byNpub = await alice.call('contactsAdd', { name: bobNpub(), nickname: 'Bobby' });
    assert.deepEqual({ ...byNpub.contact, addedAt: 0 }, { pkHex: B.pkHex, name: 'Bobby', relays: relayUrls, addedAt: 0 });
    const again = await alice.call('contactsAdd', { name: B.pkHex.toUpperCase(), nickname: 'Other' });
    assert.deepEqual(again.contact, byNpub.contact); // an existing contact is returned unchanged
    assert.equal((await stack.gateway.requests()).length, before);
  });

  test('sending to a name resolved through the gateway reaches its relays and the own ones', async () => {
    await stack.gateway.setRoutes({ '/api/name/bob.x': { body: { records: { np: bobNpub(), nr: `${spareRelay} ${relayUrls[1]}` } } } });
    const n = (await inboxOf(bob)).length;
    const r = await alice.call('send', { to: 'kestro:bob', text: 'by name' });
    // The spare relay is not running: four relays tried, three accepted.
    assert.deepEqual(r, { ok: true, acceptedBy: 3, totalRelays: 4 });
    const list = await waitInbox(bob, n + 1);
    assert.equal(list.at(-1).text, 'by name');
  });

  test('unwrap checks drop a seal signed by someone else and other rumor kinds; an empty text is kept', async () => {
    const M = newKey();
    const stranger = newKey();
    const misSealed = handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'not the author', sealSignerSk: stranger.sk });
    const kindOne = handWrap({ authorSk: M.sk, recipientPk: B.pkHex, kind: 1, content: 'kind 1' });
    const empty = handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: '' });
    await publishRaw(relayUrls[0], [misSealed, kindOne, empty]);
    await waitFor(async () => (await inboxOf(bob)).some((m) => m.id === empty.id), { what: 'the empty message' });
    await sleep(500);
    const fromThem = (await inboxOf(bob)).filter((m) => [M.pkHex, stranger.pkHex].includes(m.peerPkHex));
    assert.deepEqual(fromThem.map((m) => [m.id, m.text]), [[empty.id, '']]);
  });

  // Call signals, aligned to the start of a second so that the age seen on receipt is exact.
  const ages = [
    ['60 s old is delivered', -60, true],
    ['61 s old is dropped', -61, false],
    ['5 s ahead is delivered', 5, true],
    ['6 s ahead is dropped', 6, false],
  ];
  test('call signals: the age window, then delivery without storing', async () => {
    // The ages are exact only when publishing and receipt fall in the second the wraps were dated
    // in; on a busy machine that may miss, and the attempt is made again with a fresh sender.
    for (let attempt = 1; ; attempt++) {
      const C = newKey();
      while (Date.now() % 1000 > 50) await sleep(5);
      const t = nowS();
      const wraps = ages.map(([, offset], i) =>
        handWrap({
          authorSk: C.sk,
          recipientPk: B.pkHex,
          kind: 25460,
          createdAt: t + offset,
          content: JSON.stringify({ type: 'ring', callId: `c${i}` }),
        }),
      );
      await bob.clearEvents();
      await publishRaw(relayUrls[0], wraps);
      const publishedInTime = nowS() === t;
      await relaysDelivered(bob, B.pkHex, [relayUrls[0]]);
      const signals = (await bob.events('kestro-call-signal')).filter((s) => s.fromPkHex === C.pkHex);
      if (!publishedInTime || signals.some((s) => s.receivedAt !== t)) {
        assert.ok(attempt < 3, 'publishing and receipt never fitted in one second');
        continue;
      }
      const delivered = signals.map((s) => s.body.callId).sort();
      const expected = ages.map(([, , ok], i) => (ok ? `c${i}` : null)).filter(Boolean);
      assert.deepEqual(delivered, expected);
      assert.ok(signals.every((s) => wraps.some((w) => w.id === s.wrapId)));
      assert.equal((await inboxOf(bob)).filter((m) => m.peerPkHex === C.pkHex).length, 0);
      break;
    }
  });

  const callFailures = [
    ['a short peer key', { peerPkHex: 'ab', body: { type: 'ring', callId: '1' } }, 'bad peer pubkey'],
    ['no body', { peerPkHex: 'ab'.repeat(32) }, 'malformed call body'],
    ['an empty type', { peerPkHex: 'ab'.repeat(32), body: { type: '', callId: '1' } }, 'malformed call body'],
    ['no callId', { peerPkHex: 'ab'.repeat(32), body: { type: 'ring' } }, 'malformed call body'],
  ];
  for (const [what, payload, err] of callFailures) {
    test(`sendCallSignal refuses ${what}`, async () => {
      assert.deepEqual(await alice.call('sendCallSignal', payload), { ok: false, err });
    });
  }

  test('sendCallSignal with an upper-case key reaches the peer as a call signal, not a message', async () => {
    await bob.clearEvents();
    const n = (await inboxOf(bob)).length;
    const body = { type: 'offer', callId: 'k1', sdp: 'v=0' };
    const r = await alice.call('sendCallSignal', { peerPkHex: B.pkHex.toUpperCase(), body });
    assert.deepEqual(r, { ok: true, acceptedBy: 3, totalRelays: 3 }); // Bob is a contact with the own relays
    const [signal] = await waitFor(() => bob.events('kestro-call-signal').then((s) => (s.length ? s : null)));
    assert.equal(signal.fromPkHex, A.pkHex);
    assert.deepEqual(signal.body, body);
    await sleep(500);
    assert.equal((await bob.events('kestro-call-signal')).length, 1);
    assert.equal((await bob.events('kestro-message')).length, 0);
    assert.equal((await inboxOf(bob)).length, n);
  });

  test('interoperability: nostr-tools NIP-17 wraps are received; what the bridge sends opens there', async () => {
    const X = newKey();
    const theirs = nip17.wrapEvent(X.sk, { publicKey: B.pkHex }, 'from another client');
    await publishRaw(relayUrls[2], [theirs]);
    const got = await waitFor(async () => (await inboxOf(bob)).find((m) => m.id === theirs.id));
    assert.equal(got.text, 'from another client');
    assert.equal(got.peerPkHex, X.pkHex);

    const sent = await bob.call('send', { to: X.pkHex, text: 'reply  as is ' });
    assert.equal(sent.ok, true);
    const [wrap] = await queryRaw(relayUrls[1], { kinds: [1059], '#p': [X.pkHex] });
    const rumor = nip17.unwrapEvent(wrap, X.sk);
    assert.equal(rumor.kind, 14);
    assert.equal(rumor.pubkey, B.pkHex);
    assert.equal(rumor.content, 'reply  as is ');
    assert.deepEqual(rumor.tags, [['p', X.pkHex]]);
    assert.ok(Math.abs(rumor.created_at - nowS()) < 10);
  });

  test('interoperability: the public NIP-17 example wrap opens (look-back reaching its date)', { skip: !giftwraps && 'no public vectors here' }, async () => {
    const v = giftwraps.nip17;
    const { data: sk } = nip19.decode(v.receiver_nsec);
    const pk = getPublicKey(sk);
    await publishRaw(relayUrls[0], [v.wrap_to_receiver]);
    const page = await bridgePage(browser);
    // A catch-up recorded just after the example's date: the look-back reaches back to it.
    await page.evaluate(
      ([key, url, at]) => localStorage.setItem(key, JSON.stringify({ [url]: at })),
      [`kestro.${pk}.inboxCaughtUp`, relayUrls[0], v.wrap_to_receiver.created_at + 100],
    );
    await page.call('init', { mnemonic: v.receiver_nsec });
    const [got] = await waitInbox(page, 1);
    assert.equal(got.text, v.message);
    assert.equal(got.id, v.wrap_to_receiver.id);
    assert.equal(got.peerPkHex, getPublicKey(nip19.decode(v.sender_nsec).data));
    await page.context().close();
  });
});
