// Phone directory and call relay configuration in real Chromium pages against three loopback
// relays and the gateway stand-in.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir, relayUrls } from '../../support/config.mjs';
import { launchBrowser, openPage } from '../../support/browser.mjs';
import { startStack } from '../../support/services.mjs';
import { queryEvents } from './relay-client.mjs';

const invoke = (page, name, payload) => page.evaluate(([n, p]) => globalThis.ostravelle.invoke(n, p), [name, payload]);
const hashOf = (e164) => createHash('sha256').update(e164).digest('base64url').slice(0, 32);
// The STUN server the test build was configured with (KESTRO_STUN): a call's only ICE server when
// the gateway names none.
const buildStun = readFileSync(join(buildDir, 'CMakeCache.txt'), 'utf8').match(/^KESTRO_STUN:STRING=(.*)$/m)[1].trim();
const STUN = [{ urls: buildStun }];

describe('phone directory', () => {
  let stack, browser, alice, bob, stranger;
  before(async () => {
    // Phone claims are one directory for everyone on the relays: this file counts the claims of
    // its numbers, so it needs relays no other file has published claims to.
    stack = await startStack({ own: true });
    browser = await launchBrowser();
    [alice, bob, stranger] = await Promise.all([0, 1, 2].map(() => openPage(browser, `${stack.pageUrl}messenger/`)));
    // Alice's frames, from the start: her relay sockets are shared and stay open, so a watch added
    // later would see none of them.
    alice.sent = [];
    alice.on('websocket', (ws) => ws.on('framesent', (f) => alice.sent.push(String(f.payload))));
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  test('linking refusals', async () => {
    assert.deepEqual(await invoke(alice, 'setPhone', { phone: '+15551234567' }), { ok: false, err: 'signed out' });
    assert.deepEqual(await invoke(alice, 'clearPhone'), { ok: true });
    alice.pk = (await invoke(alice, 'init', { create: true })).pkHex;
    bob.pk = (await invoke(bob, 'init', { create: true })).pkHex;
    for (const [phone, err] of [
      [undefined, 'phone required'],
      ['', 'phone required'],
      ['  ', 'empty phone'],
      ['555 123 4567', 'include a + country code, e.g. +15551234567'],
      ['+1 23', 'phone must be 7-15 digits after the country code'],
    ]) {
      assert.deepEqual(await invoke(alice, 'setPhone', { phone }), { ok: false, err }, String(phone));
    }
    assert.deepEqual(await invoke(alice, 'getPhone'), { ok: true, phone: null, discoverable: false });
  });

  test('a linked number is published as a hashed claim', async () => {
    assert.deepEqual(await invoke(alice, 'setPhone', { phone: '+1 (555) 123-4567' }), { ok: true, phone: '+15551234567' });
    assert.deepEqual(await invoke(alice, 'getPhone'), { ok: true, phone: '+15551234567', discoverable: true });
    const tag = 'kestro.phone/' + hashOf('+15551234567');
    assert.match(tag, /^kestro\.phone\/[A-Za-z0-9_-]{32}$/);
    for (const url of relayUrls) {
      const [claim] = await queryEvents(url, { kinds: [30078], '#d': [tag] });
      assert.equal(claim.pubkey, alice.pk);
      assert.deepEqual(claim.tags, [['d', tag]]);
      assert.equal(claim.content, '{}');
      assert.equal(claim.id, await alice.evaluate((pk) => localStorage.getItem(`kestro.${pk}.phone.eventId`), alice.pk));
    }
  });

  test('findByPhones: spellings, refusals, newest claim, retraction', async () => {
    for (const [phones, err] of [
      [undefined, 'phones[] required'],
      [[], 'phones[] required'],
      ['+15551234567', 'phones[] required'],
      [['nope', '123', null], 'no valid phones'],
    ]) {
      assert.deepEqual(await invoke(stranger, 'findByPhones', { phones }), { ok: false, err }, JSON.stringify(phones));
    }
    const asked = ['001 555 123 4567', 'junk', '+1-555-123-4567', '+44 20 7946 0958'];
    const expectMatch = (pkHex) => ({
      ok: true,
      matches: [{ phone: '001 555 123 4567', pkHex, hash: hashOf('+15551234567') }],
      queried: 2,
    });
    // Signed out, two spellings of one number: one tag asked, the first spelling answered.
    assert.deepEqual(await invoke(stranger, 'findByPhones', { phones: asked }), expectMatch(alice.pk));

    // A later claim of the same number by someone else is the match.
    await new Promise((r) => setTimeout(r, 1100));
    assert.equal((await invoke(bob, 'setPhone', { phone: '0015551234567' })).ok, true);
    assert.deepEqual(await invoke(stranger, 'findByPhones', { phones: asked }), expectMatch(bob.pk));

    // Unlinking retracts that claim at the relays: the older one answers again.
    assert.deepEqual(await invoke(bob, 'clearPhone'), { ok: true });
    assert.deepEqual(await invoke(bob, 'getPhone'), { ok: true, phone: null, discoverable: false });
    assert.equal(await bob.evaluate((pk) => localStorage.getItem(`kestro.${pk}.phone.eventId`), bob.pk), '');
    assert.deepEqual(await invoke(stranger, 'findByPhones', { phones: asked }), expectMatch(alice.pk));
  });

  test('the discoverable switch withdraws the claim and publishes it again', async () => {
    const phones = ['+15551234567'];
    const found = () => invoke(stranger, 'findByPhones', { phones });
    const aliceFound = { ok: true, matches: [{ phone: phones[0], pkHex: alice.pk, hash: hashOf(phones[0]) }], queried: 1 };
    for (const [who, payload, err] of [
      [stranger, { discoverable: false }, 'signed out'],
      [alice, { discoverable: 'no' }, 'discoverable must be true or false'],
      [alice, {}, 'discoverable must be true or false'],
      [bob, { discoverable: true }, 'no phone number linked'],
    ]) {
      assert.deepEqual(await invoke(who, 'setPhoneDiscoverable', payload), { ok: false, err }, JSON.stringify(payload));
    }
    assert.deepEqual(await found(), aliceFound);
    const claimId = await alice.evaluate((pk) => localStorage.getItem(`kestro.${pk}.phone.eventId`), alice.pk);

    // Off: another device no longer finds her; the number stays linked on her device.
    const from = alice.sent.length;
    assert.deepEqual(await invoke(alice, 'setPhoneDiscoverable', { discoverable: false }), { ok: true, discoverable: false });
    const sent = alice.sent.slice(from);
    assert.deepEqual(await found(), { ok: true, matches: [], queried: 1 });
    assert.deepEqual(await invoke(alice, 'getPhone'), { ok: true, phone: '+15551234567', discoverable: false });
    const tag = 'kestro.phone/' + hashOf(phones[0]);
    for (const url of relayUrls) {
      // The withdrawal took the claim's place under its tag, and the claim's own event is gone.
      const held = await queryEvents(url, { kinds: [30078], '#d': [tag], authors: [alice.pk] });
      assert.deepEqual(held.map((e) => e.content), ['{"withdrawn":true}'], url);
      assert.deepEqual(await queryEvents(url, { ids: [claimId] }), [], url);
    }
    // The claim's deletion request went to each relay (the loopback relays act on it and keep none).
    const requests = sent
      .map((text) => JSON.parse(text))
      .filter(([type, ev]) => type === 'EVENT' && ev.kind === 5 && ev.pubkey === alice.pk);
    assert.equal(requests.length, relayUrls.length);
    for (const [, ev] of requests) assert.deepEqual(ev.tags, [['e', claimId]]);
    // Off again changes nothing.
    assert.deepEqual(await invoke(alice, 'setPhoneDiscoverable', { discoverable: false }), { ok: true, discoverable: false });

    // On: found again, straight after the withdrawal (the claim is dated after it).
    assert.deepEqual(await invoke(alice, 'setPhoneDiscoverable', { discoverable: true }), { ok: true, discoverable: true });
    assert.deepEqual(await found(), aliceFound);
    assert.deepEqual(await invoke(alice, 'getPhone'), { ok: true, phone: '+15551234567', discoverable: true });
  });

  test("two accounts in one window: each sees and changes only its own number, discoverability and cloud backup", async () => {
    const page = await openPage(browser, `${stack.pageUrl}messenger/`);
    page.sent = [];
    page.on('websocket', (ws) => ws.on('framesent', (f) => page.sent.push(String(f.payload))));
    const local = (key) => page.evaluate((k) => localStorage.getItem(k), key);
    const setLocal = (key, value) => page.evaluate(([k, v]) => (v === null ? localStorage.removeItem(k) : localStorage.setItem(k, v)), [key, value]);
    const signInAs = async (mnemonic) => {
      await invoke(page, 'signOut');
      return (await invoke(page, 'init', { mnemonic })).pkHex;
    };
    const phone = '+15557770001';
    const tag = 'kestro.phone/' + hashOf(phone);
    // Phone claims and withdrawals (kind 30078) and deletion requests (kind 5) a key signed.
    const publishedBy = (pk) => page.sent.map((t) => JSON.parse(t)).filter(([type, ev]) => type === 'EVENT' && ev.pubkey === pk && [5, 30078].includes(ev.kind));

    // A: kept on the device under a password, a number linked and a cloud backup published.
    const a = (await invoke(page, 'init', { create: true, password: 'twoa-pw-long-1', handle: 'twoa' })).pkHex;
    const aWords = (await invoke(page, 'getBackup', { name: 'twoa', password: 'twoa-pw-long-1' })).mnemonic;
    assert.equal((await invoke(page, 'setPhone', { phone })).ok, true);
    assert.equal((await invoke(page, 'publishCloudBackup', { password: 'twoa-pw-long-1' })).ok, true);

    // B in the same window sees none of it, and switching off or removing signs nothing.
    const b = await signInAs(randomBytes(32).toString('hex'));
    assert.notEqual(b, a);
    assert.deepEqual(await invoke(page, 'getPhone'), { ok: true, phone: null, discoverable: false });
    assert.deepEqual(await invoke(page, 'setPhoneDiscoverable', { discoverable: false }), { ok: true, discoverable: false });
    assert.deepEqual(await invoke(page, 'hasCloudBackup'), { ok: true, hasCloudBackup: false, at: null });
    assert.equal((await invoke(page, 'removeCloudBackup')).deleted, false);
    assert.deepEqual(publishedBy(b), []);
    for (const url of relayUrls) {
      const held = await queryEvents(url, { kinds: [30078], '#d': [tag] });
      assert.deepEqual(held.map((e) => [e.pubkey, e.content]), [[a, '{}']], url);
    }

    // A again: everything as A left it.
    assert.equal(await signInAs(aWords), a);
    assert.deepEqual(await invoke(page, 'getPhone'), { ok: true, phone, discoverable: true });
    assert.equal((await invoke(page, 'hasCloudBackup')).hasCloudBackup, true);

    // Values an earlier version kept for the whole device: B does not see them and they stay;
    // A, whose events they name, takes them over.
    for (const name of ['phone.linked', 'phone.eventId', 'cloudBackupAt', 'cloudBackupEventId']) {
      await setLocal(`kestro.${name}`, await local(`kestro.${a}.${name}`));
      await setLocal(`kestro.${a}.${name}`, null);
    }
    assert.equal(await signInAs(randomBytes(32).toString('hex')).then(Boolean), true);
    assert.deepEqual(await invoke(page, 'getPhone'), { ok: true, phone: null, discoverable: false });
    assert.equal((await invoke(page, 'hasCloudBackup')).hasCloudBackup, false);
    assert.equal(await local('kestro.phone.linked'), phone);
    assert.equal(await signInAs(aWords), a);
    assert.deepEqual(await invoke(page, 'getPhone'), { ok: true, phone, discoverable: true });
    assert.equal((await invoke(page, 'hasCloudBackup')).hasCloudBackup, true);
    assert.deepEqual([await local('kestro.phone.linked'), await local('kestro.cloudBackupEventId')], [null, null]);
    await page.context().close();
  });
});

describe('call relay configuration', () => {
  let stack, browser, page;
  before(async () => {
    stack = await startStack({ own: true }); // the file runs with the files that have their own
    browser = await launchBrowser();
    page = await openPage(browser, `${stack.pageUrl}messenger/`);
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  const turn = { urls: ['turn:127.0.0.1:3478?transport=udp'], username: '1700000000:u', credential: 'c2VjcmV0' };
  const cases = [
    ['credentials', { status: 200, body: { iceServers: [turn], ttl: 600 } }, { iceServers: [turn], turn: true }],
    ['404', { status: 404, body: { iceServers: [turn] } }, { iceServers: STUN, turn: false }],
    ['an empty list', { status: 200, body: { iceServers: [] } }, { iceServers: STUN, turn: false }],
    ['a body that is not JSON', { status: 200, body: '<html>' }, { iceServers: STUN, turn: false }],
    ['no answer within 4 s', { status: 200, body: { iceServers: [turn] }, delayMs: 6000 }, { iceServers: STUN, turn: false }],
  ];
  for (const [name, route, expected] of cases) {
    test(`gateway answers ${name}`, async () => {
      await stack.gateway.setRoutes({ '/api/turn': route });
      assert.deepEqual(await invoke(page, 'getTurnConfig'), { ok: true, ...expected });
    });
  }
});
