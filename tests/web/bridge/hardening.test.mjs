// What other parties can do to the bridge through the network: a lying relay dating a phone claim
// years ahead, a name record listing more relays than anyone needs, and commands whose slow look-up
// outlives the identity that started them. Two real relays and a hostile one that the test drives.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { finalizeEvent } from 'nostr-tools/pure';
import { ports, relayUrls } from '../../support/config.mjs';
import { startStack } from '../../support/services.mjs';
import { startHostileRelay } from '../../support/hostile-relay.mjs';
import { bridgePage, handWrap, launchBridgeBrowser, newKey, nowS, publishRaw, sleep, waitFor } from './support.mjs';

const [R1] = relayUrls;
const YEAR = 365 * 86400;
const phoneTag = (e164) => 'kestro.phone/' + createHash('sha256').update(e164).digest('base64url').slice(0, 32);

describe('hardening', () => {
  let stack, browser, hostile;
  before(async () => {
    stack = await startStack({ own: true, relays: ports.relays.slice(0, 2) });
    hostile = await startHostileRelay(ports.relays[2]);
    browser = await launchBridgeBrowser();
  });
  after(async () => {
    await browser?.close();
    await hostile?.stop();
    await stack?.stop();
  });

  const signedIn = async (key) => {
    const page = await bridgePage(browser);
    assert.equal((await page.call('init', { mnemonic: key.skHex })).ok, true);
    await waitFor(async () => (await page.call('status')).relaysConnected === 3, { what: 'three relays' });
    return page;
  };

  test('a phone claim dated years ahead by a lying relay does not take the number', async () => {
    const [owner, squatter] = [newKey(), newKey()];
    const phone = '+15550001111';
    const claim = (key, at) => finalizeEvent({ kind: 30078, created_at: at, tags: [['d', phoneTag(phone)]], content: '{}' }, key.sk);
    await publishRaw(R1, [claim(owner, nowS() - 60)]);
    const ahead = claim(squatter, nowS() + 10 * YEAR);
    hostile.serve = (subId) => (subId.startsWith('ph-') ? [ahead] : []);
    try {
      const page = await bridgePage(browser);
      const r = await page.call('findByPhones', { phones: [phone] });
      assert.deepEqual(r.matches, [{ phone, pkHex: owner.pkHex, hash: phoneTag(phone).slice('kestro.phone/'.length) }]);
      await page.context().close();
    } finally {
      hostile.serve = () => [];
    }
  });

  test('a name record listing ten relays is published to eight of them and the own three', async () => {
    const [A, B] = [newKey(), newKey()];
    const listed = Array.from({ length: 10 }, (_, i) => `${hostile.url}/listed-${i}`);
    await stack.gateway.setRoutes({ '/api/name/many.x': { body: { records: { np: B.pkHex, nr: listed.join(' ') } } } });
    const page = await signedIn(A);
    const r = await page.call('send', { to: 'many', text: 'hello' });
    // B publishes no inbox list: the answer says the message went to the relays known for B.
    assert.deepEqual(r, { ok: true, acceptedBy: 11, totalRelays: 11, noInbox: [B.pkHex] });
    const dialled = new Set(hostile.received.filter((f) => f.frame[0] === 'EVENT' && f.path.startsWith('/listed-')).map((f) => f.path));
    assert.deepEqual([...dialled].sort(), listed.slice(0, 8).map((u) => u.slice(hostile.url.length)).sort());
    await page.context().close();
  });

  test("a gift wrap pushed unasked by a peer's relay is ignored; one from the own relays is opened", async () => {
    const [A, B, stranger] = [newKey(), newKey(), newKey()];
    const peerRelay = `${hostile.url}/peer-inbox`;
    await stack.gateway.setRoutes({ '/api/name/pushy.x': { body: { records: { np: B.pkHex, nr: peerRelay } } } });
    const pushed = handWrap({ authorSk: stranger.sk, recipientPk: A.pkHex, content: 'pushed by a peer relay' });
    // Every question the peer's relay is asked is answered with a wrap on the inbox subscription's id.
    hostile.serve = (_subId, _filter, path) => (path === '/peer-inbox' ? [['EVENT', 'kestro-inbox', pushed]] : []);
    try {
      const page = await signedIn(A);
      assert.equal((await page.call('send', { to: 'pushy', text: 'hello' })).ok, true);
      await hostile.waitForFrame((f, path) => f[0] === 'REQ' && path === '/peer-inbox');
      const own = handWrap({ authorSk: stranger.sk, recipientPk: A.pkHex, content: 'from the own relay' });
      await publishRaw(R1, [own]);
      await waitFor(async () => (await page.call('inbox')).messages.some((m) => m.id === own.id), { what: 'the own relay\'s wrap' });
      await sleep(500);
      assert.deepEqual((await page.call('inbox')).messages.filter((m) => m.id === pushed.id), []);
      await page.context().close();
    } finally {
      hostile.serve = () => [];
    }
  });

  // A command whose name look-up is slow, while its identity signs out and another signs in.
  const slowCommands = [
    ['contactsAdd', { name: 'slow' }],
    ['send', { to: 'slow', text: 'meant for the first identity' }],
  ];
  for (const [name, payload] of slowCommands) {
    test(`${name} outlived by its identity does nothing for the next one`, async () => {
      const [first, second, peer] = [newKey(), newKey(), newKey()];
      await stack.gateway.setRoutes({ '/api/name/slow.x': { delayMs: 1500, body: { records: { np: peer.pkHex } } } });
      const page = await signedIn(first);
      const pending = page.call(name, payload);
      await sleep(300);
      await page.call('signOut');
      assert.equal((await page.call('init', { mnemonic: second.skHex })).ok, true);
      assert.deepEqual(await pending, { ok: false, err: 'signed out' });
      assert.deepEqual((await page.call('contactsList')).contacts, []);
      assert.deepEqual((await page.call('inbox')).messages, []);
      await page.call('signOut');
      await page.call('init', { mnemonic: first.skHex });
      assert.deepEqual((await page.call('contactsList')).contacts, []);
      assert.deepEqual((await page.call('inbox')).messages, []);
      await page.context().close();
    });
  }

  test('a sign-out while sign-in wraps the mnemonic leaves nothing signed in, stored or connected', async () => {
    const page = await bridgePage(browser);
    const r = await page.evaluate(async () => {
      const signingIn = ostravelle.invoke('init', { create: true, password: 'pw-rosa-1234', handle: 'rosa' });
      while (!(await ostravelle.invoke('status')).ready) await new Promise((r) => setTimeout(r, 2));
      await ostravelle.invoke('signOut');
      return signingIn;
    });
    assert.deepEqual(r, { ok: false, err: 'signed out' });
    await sleep(1000);
    const status = await page.call('status');
    assert.deepEqual([status.ready, status.relaysTotal, status.relaysConnected], [false, 0, 0]);
    assert.equal(await page.local('kestro.wrap'), null);
    assert.equal(await page.local('kestro.handle'), null);
    await page.context().close();
  });
});
