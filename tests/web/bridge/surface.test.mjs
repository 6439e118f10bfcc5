// The bridge object: command dispatch, result envelopes, events and the small storage facility.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startStack } from '../../support/services.mjs';
import { launchBridgeBrowser, bridgePage } from './support.mjs';

describe('bridge surface', () => {
  let stack, browser, page;
  before(async () => {
    stack = await startStack();
    browser = await launchBridgeBrowser();
    page = await bridgePage(browser);
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  test('the object is installed before any later script runs, with only its members', async () => {
    const shape = await page.evaluate(() => ({
      keys: Object.keys(ostravelle).sort(),
      sidebar: ostravelle.sidebar,
      leaked: ['createBridge', 'libs', 'DEFAULT_RELAYS'].filter((n) => n in window),
    }));
    assert.deepEqual(shape, { keys: ['invoke', 'off', 'on', 'sidebar', 'storage'], sidebar: null, leaked: [] });
  });

  const answers = [
    ['unknown name, character for character', 'noSuch Command', undefined, { ok: false, err: 'unknown invoke: noSuch Command' }],
    ['names are case-sensitive', 'Status', undefined, { ok: false, err: 'unknown invoke: Status' }],
    ['a prototype member is no command', 'toString', undefined, { ok: false, err: 'unknown invoke: toString' }],
    ['open-messages', 'open-messages', undefined, { ok: true }],
    ['canUseVault answers without ok', 'canUseVault', undefined, { available: false }],
    ['getProfile', 'getProfile', { pkHex: 'ab' }, { ok: true, profile: null }],
    ['updateProfile while signed out', 'updateProfile', { displayName: 'x' }, { ok: false, err: 'signed out' }],
    ['relaysList while signed out', 'relaysList', undefined, { ok: false, err: 'signed out' }],
    ['peerProfiles while signed out', 'peerProfiles', undefined, { ok: true, profiles: {} }],
    ['setPhoneDiscoverable while signed out', 'setPhoneDiscoverable', { discoverable: true }, { ok: false, err: 'signed out' }],
    ['the phone verification commands are gone', 'verifyStart', undefined, { ok: false, err: 'unknown invoke: verifyStart' }],
    ['status while signed out', 'status', undefined, {
      ok: true, ready: false, pkHex: null, npub: null, handle: null, relaysConnected: 0, relaysTotal: 0,
      relays: { total: 0, connected: 0 },
    }],
    ['inbox while signed out', 'inbox', undefined, { ok: true, messages: [], readState: {} }],
    ['contactsList while signed out', 'contactsList', undefined, { ok: true, contacts: [] }],
    ['send while signed out', 'send', { to: 'a', text: 'b' }, { ok: false, err: 'signed out' }],
    ['sendCallSignal while signed out', 'sendCallSignal', {}, { ok: false, err: 'signed out' }],
    ['contactsAdd while signed out', 'contactsAdd', { name: 'x' }, { ok: false, err: 'signed out' }],
    ['markThreadRead while signed out', 'markThreadRead', { peerPkHex: 'a' }, { ok: true }],
    ['signOut while signed out', 'signOut', undefined, { ok: true }],
  ];
  for (const [what, name, payload, expected] of answers) {
    test(`invoke: ${what}`, async () => {
      assert.deepEqual(await page.call(name, payload), expected);
    });
  }

  test('subscribers: order, a throwing subscriber, unsubscribe and off', async () => {
    const seen = await page.evaluate(async () => {
      const calls = [];
      const a = () => calls.push('a');
      const un = ostravelle.on('kestro-status-update', () => calls.push('b'));
      ostravelle.on('kestro-status-update', () => {
        throw new Error('subscriber fault');
      });
      ostravelle.on('kestro-status-update', a);
      ostravelle.on('kestro-status-update', a); // registered twice, called twice
      await ostravelle.invoke('signOut');
      un();
      un(); // a second call removes nothing else
      await ostravelle.invoke('signOut');
      ostravelle.off('kestro-status-update', a);
      await ostravelle.invoke('signOut');
      return calls;
    });
    assert.deepEqual(seen, ['b', 'a', 'a', 'a', 'a']);
    assert.deepEqual(page.errors, []);
  });

  test('storage facility: device-wide JSON values under "kestro.shim."', async () => {
    const r = await page.evaluate(async () => {
      const before = await ostravelle.storage.get('never');
      await ostravelle.storage.set('prefs', { a: [1, 'two'], b: null });
      localStorage.setItem('kestro.shim.broken', '{nope');
      return {
        before,
        after: await ostravelle.storage.get('prefs'),
        raw: localStorage.getItem('kestro.shim.prefs'),
        broken: await ostravelle.storage.get('broken'),
      };
    });
    assert.deepEqual(r, { before: null, after: { a: [1, 'two'], b: null }, raw: '{"a":[1,"two"],"b":null}', broken: null });
  });
});
