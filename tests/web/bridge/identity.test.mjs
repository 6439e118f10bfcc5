// Signing in: the input forms, their failure texts and the mnemonic → key chain, checked against
// independent implementations (node:crypto PBKDF2/HKDF, @scure/bip39 seeds) and the public vectors.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { hkdfSync, pbkdf2Sync } from 'node:crypto';
import { getPublicKey } from 'nostr-tools/pure';
import * as nip19 from 'nostr-tools/nip19';
import { mnemonicToSeedSync } from '@scure/bip39';
import { readVectors } from '../../support/config.mjs';
import { startStack } from '../../support/services.mjs';
import { launchBridgeBrowser, bridgePage } from './support.mjs';

// Public vectors where the shared folder is present; else a fixed key of this test.
const nip06 = readVectors('nip06-examples.json')?.cases ?? [];
const fixedHex = '67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa';
const nip19v = readVectors('nip19-examples.json') ?? {
  nsec: [{ hex: fixedHex, bech32: nip19.nsecEncode(Buffer.from(fixedHex, 'hex')) }],
  npub: [{ bech32: nip19.npubEncode(getPublicKey(Buffer.from(fixedHex, 'hex'))) }],
};

// The key a mnemonic text derives, computed here without the bridge.
function expectedPk(text) {
  const seed = pbkdf2Sync(text.normalize('NFKD').trim(), 'mnemonic', 2048, 64, 'sha512');
  const sk = new Uint8Array(hkdfSync('sha256', seed, new Uint8Array(0), 'ostravelle/messenger/0', 32));
  return getPublicKey(sk);
}

const words = (n, sep = ' ') => Array.from({ length: n }, (_, i) => `tok${i}x`).join(sep);
const NOT_FORM = 'expected an nsec1… key or 12/24-word mnemonic';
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

  test('the seed step is the standard BIP-39 seed (independent implementations agree)', () => {
    for (const c of nip06) {
      const ours = pbkdf2Sync(c.mnemonic.normalize('NFKD'), 'mnemonic', 2048, 64, 'sha512');
      assert.equal(ours.toString('hex'), Buffer.from(mnemonicToSeedSync(c.mnemonic)).toString('hex'));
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
    ['an nsec with another prefix type', 'nsec1' + nip19v.npub[0].bech32.slice(5), null],
    ['an nsec with a broken checksum', nsecV.bech32.slice(0, -1) + (nsecV.bech32.endsWith('q') ? 'p' : 'q'), null],
  ];
  for (const [what, input, err] of refused) {
    test(`init refuses: ${what}`, async () => {
      const r = await signIn({ mnemonic: input });
      assert.equal(r.ok, false);
      if (err) assert.equal(r.err, err);
      else assert.ok(r.err && r.err !== EMPTY && r.err !== NOT_FORM, `decoder text expected, got ${r.err}`);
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
