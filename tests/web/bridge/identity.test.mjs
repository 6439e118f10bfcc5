// Signing in: the input forms, their failure texts and the mnemonic → key chain, checked against
// independent implementations (node:crypto PBKDF2/HKDF, @scure/bip39 seeds) and the public vectors
// (tests/vectors).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { hkdfSync, pbkdf2Sync } from 'node:crypto';
import { getPublicKey } from 'nostr-tools/pure';
import * as nip19 from 'nostr-tools/nip19';
import { mnemonicToSeedSync } from '@scure/bip39';
import { readVectors } from '../../support/config.mjs';
import { mnemonicToSeed, secretKeyFromMnemonic } from '../../../web/bridge/protocol/identity.js';
import { startStack } from '../../support/services.mjs';
import { launchBridgeBrowser, bridgePage } from './support.mjs';

const nip06 = readVectors('nip06-examples.json').cases;
const nip19v = readVectors('nip19-examples.json');

// The key a mnemonic text derives, computed here without the bridge.
function expectedPk(text) {
  const seed = pbkdf2Sync(text.normalize('NFKD').trim(), 'mnemonic', 2048, 64, 'sha512');
  const sk = new Uint8Array(hkdfSync('sha256', seed, new Uint8Array(0), 'ostravelle/messenger/0', 32));
  return getPublicKey(sk);
}

const words = (n, sep = ' ') => Array.from({ length: n }, (_, i) => `tok${i}x`).join(sep);
const NOT_FORM = 'expected an nsec1… key or 12/24-word mnemonic';
const BAD_NSEC = 'that nsec key is not valid; check it for a typo';
const EMPTY = 'paste an nsec1… or a 12/24-word mnemonic';
const nsecV = nip19v.nsec[0];

describe('identity', () => {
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

  const signIn = async (payload) => {
    await page.call('signOut');
    return page.call('init', payload);
  };

  test('our seed step is the standard BIP-39 seed, and the key its HKDF purpose root', async () => {
    assert.ok(nip06.length >= 2);
    for (const c of nip06) {
      const seed = await mnemonicToSeed(c.mnemonic);
      assert.equal(Buffer.from(seed).toString('hex'), Buffer.from(mnemonicToSeedSync(c.mnemonic)).toString('hex'));
      assert.equal(getPublicKey(await secretKeyFromMnemonic(c.mnemonic)), expectedPk(c.mnemonic));
    }
  });

  const accepted = [
    ['nsec key (NIP-19 vector)', nsecV.bech32, getPublicKey(Buffer.from(nsecV.hex, 'hex'))],
    ['nsec key with surrounding white space and a trailing newline', `  ${nsecV.bech32}\n`, getPublicKey(Buffer.from(nsecV.hex, 'hex'))],
    ['64 hex digits, lower case', nsecV.hex, getPublicKey(Buffer.from(nsecV.hex, 'hex'))],
    ['64 hex digits, upper case', nsecV.hex.toUpperCase(), getPublicKey(Buffer.from(nsecV.hex, 'hex'))],
    ...nip06.map((c, i) => [`BIP-39 mnemonic ${i + 1} → seed → HKDF purpose root`, c.mnemonic, expectedPk(c.mnemonic)]),
    ['12 tokens that are no BIP-39 words', words(12), expectedPk(words(12))],
    ['15 tokens', words(15), expectedPk(words(15))],
    ['18 tokens', words(18), expectedPk(words(18))],
    ['21 tokens', words(21), expectedPk(words(21))],
    ['24 tokens', words(24), expectedPk(words(24))],
    ['12 words separated by line breaks (white space kept)', words(12, '\n'), expectedPk(words(12, '\n'))],
    ['12 words separated by double spaces', words(12, '  '), expectedPk(words(12, '  '))],
  ];
  for (const [what, input, pk] of accepted) {
    test(`init accepts: ${what}`, async () => {
      const r = await signIn({ mnemonic: input });
      assert.deepEqual(r, { ok: true, pkHex: pk, npub: nip19.npubEncode(pk), handle: null });
      const status = await page.call('status');
      assert.equal(status.ready, true);
      assert.equal(status.pkHex, pk);
      assert.equal(status.handle, null);
    });
  }

  test('the same words with other white space between them are another identity', () => {
    assert.notEqual(expectedPk(words(12, ' ')), expectedPk(words(12, '\n')));
  });

  const refused = [
    ['nothing', undefined, EMPTY],
    ['white space only', ' \n\t ', EMPTY],
    ['13 words', words(13), NOT_FORM],
    ['11 words', words(11), NOT_FORM],
    ['63 hex digits', nsecV.hex.slice(1), NOT_FORM],
    ['an npub', nip19v.npub[0].bech32, NOT_FORM],
    // A mistyped key is answered with a fixed text: the decoder's own repeats the typed key.
    ['an nsec with another prefix type', 'nsec1' + nip19v.npub[0].bech32.slice(5), BAD_NSEC],
    ['an nsec with a broken checksum', nsecV.bech32.slice(0, -1) + (nsecV.bech32.endsWith('q') ? 'p' : 'q'), BAD_NSEC],
    ['an nsec with one letter mistyped', nsecV.bech32.slice(0, 20) + (nsecV.bech32[20] === 'x' ? 'y' : 'x') + nsecV.bech32.slice(21), BAD_NSEC],
    ['an nsec cut short', nsecV.bech32.slice(0, 40), BAD_NSEC],
  ];
  for (const [what, input, err] of refused) {
    test(`init refuses: ${what}`, async () => {
      const r = await signIn({ mnemonic: input });
      assert.deepEqual(r, { ok: false, err });
      assert.equal((await page.call('status')).ready, false);
    });
  }

  test('create: a fresh 12-word identity; alone it keeps nothing on the device', async () => {
    await page.evaluate(() => localStorage.clear());
    const r = await signIn({ create: true });
    assert.equal(r.ok, true);
    assert.match(r.pkHex, /^[0-9a-f]{64}$/);
    assert.equal(r.npub, nip19.npubEncode(r.pkHex));
    assert.equal(r.handle, null);
    assert.equal(await page.local('kestro.wrap'), null);
    assert.equal(await page.local('kestro.handle'), null);
    const again = await signIn({ create: true });
    assert.notEqual(again.pkHex, r.pkHex);
  });

  test('create with a password and a handle keeps a wrap and the handle', async () => {
    await page.evaluate(() => localStorage.clear());
    const r = await signIn({ create: true, password: 'pw', handle: 'alice.x' });
    assert.equal(r.handle, 'alice.x');
    assert.equal(await page.local('kestro.handle'), 'alice.x');
    assert.equal(JSON.parse(await page.local('kestro.wrap')).v, 1);
  });

  test('an nsec with a password keeps no wrap (an nsec is no mnemonic); a handle alone is kept', async () => {
    await page.evaluate(() => localStorage.clear());
    const r = await signIn({ mnemonic: nsecV.bech32, password: 'pw', handle: 'bob' });
    assert.equal(r.ok, true);
    assert.equal(await page.local('kestro.wrap'), null);
    assert.equal(await page.local('kestro.handle'), 'bob');
  });

  test('signOut clears the identity and the pool, and announces it', async () => {
    await signIn({ mnemonic: nsecV.hex });
    await page.clearEvents();
    assert.deepEqual(await page.call('signOut'), { ok: true });
    const status = (await page.events('kestro-status-update')).at(-1);
    assert.equal(status.ready, false);
    assert.equal(status.relaysTotal, 0);
  });
});
