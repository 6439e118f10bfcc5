// The worker's WebAssembly primitives against the page library (nostr-tools) they replace: the
// public NIP-44 and NIP-59/NIP-17 vectors, then thousands of random and damaged inputs on which
// both must give the same answer.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import * as nip19 from 'nostr-tools/nip19';
import * as nip44 from 'nostr-tools/nip44';
import * as nip17 from 'nostr-tools/nip17';
import { finalizeEvent, generateSecretKey, getEventHash, getPublicKey, verifyEvent } from 'nostr-tools/pure';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils';
import * as secp from 'tiny-secp256k1';
import { readVectors } from '../../support/config.mjs';
import { libraryPrimitives } from '../../../web/bridge/protocol/giftwrap.js';
import { createOpener } from '../../../web/bridge/unwrap/opener.js';
import { wasmPrimitives } from '../../../web/bridge/unwrap/wasm-primitives.js';
import { base64 } from '@scure/base';

const nip44Vectors = readVectors('nip44.vectors.json')?.v2;
const wrapVectors = readVectors('giftwrap-examples.json');
const library = libraryPrimitives({ verifyEvent, getEventHash, nip44 });

// Deterministic bytes, so a failing case can be run again.
function rng(seed) {
  let s = seed >>> 0;
  return () => (s = (s * 1664525 + 1013904223) >>> 0);
}
const next = rng(7);
const randomBytes = (n) => Uint8Array.from({ length: n }, () => next() & 0xff);
const attempt = (f) => {
  try {
    return { value: f() };
  } catch {
    return { threw: true };
  }
};

// A signed event made quickly with the WebAssembly signer (the library's JavaScript signer would
// take most of the test's time); its validity is judged by both verifiers below.
function signedEvent(i) {
  const sk = randomBytes(32);
  sk[0] &= 0x7f; // below the group order
  const event = {
    kind: [1, 13, 14, 1059][i % 4],
    pubkey: bytesToHex(secp.xOnlyPointFromScalar(sk)),
    created_at: 1700000000 + i,
    tags: i % 3 ? [['p', bytesToHex(randomBytes(32))]] : [],
    content: bytesToHex(randomBytes(i % 200)),
  };
  event.id = getEventHash(event);
  event.sig = bytesToHex(secp.signSchnorr(hexToBytes(event.id), sk, randomBytes(32)));
  return event;
}

const damages = [
  ['intact', (e) => e],
  ['a signature bit flipped', (e) => ({ ...e, sig: (e.sig[0] === '0' ? '1' : '0') + e.sig.slice(1) })],
  ['content changed', (e) => ({ ...e, content: e.content + 'x' })],
  ['id of another event', (e) => ({ ...e, id: 'ab'.repeat(32) })],
  ['pubkey off the curve', (e) => ({ ...e, pubkey: 'ff'.repeat(32) })],
  ['pubkey in upper case', (e) => ({ ...e, pubkey: e.pubkey.toUpperCase() })],
  ['signature cut short', (e) => ({ ...e, sig: e.sig.slice(2) })],
  ['signature not hex', (e) => ({ ...e, sig: 'zz' + e.sig.slice(2) })],
  ['created_at a text', (e) => ({ ...e, created_at: String(e.created_at) })],
];

describe('unwrap primitives: WebAssembly against the page library', () => {
  test('NIP-44 v2 conversation keys: the public vectors', { skip: !nip44Vectors && 'no public vectors here' }, () => {
    for (const v of nip44Vectors.valid.get_conversation_key) {
      assert.equal(bytesToHex(wasmPrimitives.conversationKey(hexToBytes(v.sec1), v.pub2)), v.conversation_key, v.pub2);
    }
    for (const v of nip44Vectors.invalid.get_conversation_key) {
      assert.throws(() => wasmPrimitives.conversationKey(hexToBytes(v.sec1), v.pub2), v.note);
    }
  });

  test('NIP-59 and NIP-17 example wraps open to the same rumor on both', { skip: !wrapVectors && 'no public vectors here' }, () => {
    const { nip59, nip17: dm } = wrapVectors;
    const cases = [
      [nip59.wrap, hexToBytes(nip59.recipient_sk), nip59.rumor],
      [dm.wrap_to_receiver, nip19.decode(dm.receiver_nsec).data, null],
      [dm.wrap_to_sender, nip19.decode(dm.sender_nsec).data, null],
    ];
    for (const [wrap, sk, rumor] of cases) {
      const opened = [wasmPrimitives, library].map((prims) => {
        const opener = createOpener(prims);
        opener.setKey(sk);
        return opener.open(structuredClone(wrap));
      });
      assert.equal(opened[0].verified, true);
      assert.deepEqual(opened[0], opened[1]);
      if (rumor) assert.deepEqual(opened[0].rumor, rumor);
      else assert.equal(opened[0].rumor.content, dm.message);
    }
  });

  test('event verification agrees on 2,000 random events, intact and damaged', () => {
    let valid = 0;
    for (let i = 0; i < 2000; i++) {
      const [what, damage] = damages[i % damages.length];
      const event = damage(signedEvent(i));
      const wasm = wasmPrimitives.verify(structuredClone(event));
      // The library raises on malformed fields where it can serialise no id; both mean "invalid".
      const lib = attempt(() => library.verify(structuredClone(event)));
      assert.equal(wasm, lib.value === true, `event ${i}: ${what}`);
      if (wasm) valid++;
    }
    assert.ok(valid > 200, `${valid} valid`); // the intact ones at least
  });

  test('conversation keys agree on 1,000 random key pairs, points off the curve included', () => {
    for (let i = 0; i < 1000; i++) {
      const sk = randomBytes(32);
      if (i % 10 === 0) sk.fill(0xff); // above the group order
      const pub = i % 7 === 0 ? bytesToHex(randomBytes(32)) : bytesToHex(secp.xOnlyPointFromScalar(generateSecretKey()));
      const [wasm, lib] = [wasmPrimitives, library].map((p) => attempt(() => bytesToHex(p.conversationKey(sk, pub))));
      assert.deepEqual(wasm, lib, `pair ${i}`);
    }
  });

  test('NIP-44 v2 decryption: the public vectors', { skip: !nip44Vectors && 'no public vectors here' }, () => {
    for (const v of nip44Vectors.valid.encrypt_decrypt) {
      assert.equal(wasmPrimitives.decrypt(v.payload, hexToBytes(v.conversation_key)), v.plaintext);
    }
    for (const v of nip44Vectors.invalid.decrypt) {
      assert.throws(() => wasmPrimitives.decrypt(v.payload, hexToBytes(v.conversation_key)), Error, v.note);
    }
  });

  test('decryption agrees on 3,000 payloads, intact and damaged in their text and bytes', () => {
    const key = randomBytes(32);
    const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=#- \n';
    const textDamages = [
      ['intact', (p) => p],
      ['one character replaced', (p, r) => p.slice(0, r % p.length) + alphabet[r % alphabet.length] + p.slice((r % p.length) + 1)],
      ['padding removed', (p) => p.replace(/=+$/, '')],
      ['one padding character too many', (p) => p + '='],
      ['three padding characters', (p) => p.replace(/=*$/, '').slice(0, -3) + '==='],
      ['cut by one character', (p) => p.slice(0, -1)],
      ['cut by four characters', (p) => p.slice(0, -4)],
      ['a space inside', (p, r) => p.slice(0, r % p.length) + ' ' + p.slice(r % p.length)],
      ['a non-ASCII letter', (p, r) => p.slice(0, r % p.length) + 'é' + p.slice((r % p.length) + 1)],
      ['trailing bits set', (p) => (/==$/.test(p) ? p.slice(0, -3) + 'B==' : /=$/.test(p) ? p.slice(0, -2) + 'B=' : p)],
      ['first character #', (p) => '#' + p.slice(1)],
    ];
    const byteDamages = [
      ['intact', (b) => b],
      ['version 1', (b) => Uint8Array.of(1, ...b.subarray(1))],
      ['MAC byte flipped', (b) => Uint8Array.from(b, (x, i) => (i === b.length - 1 ? x ^ 1 : x))],
      ['ciphertext byte flipped', (b) => Uint8Array.from(b, (x, i) => (i === 40 ? x ^ 1 : x))],
      ['too short', (b) => b.subarray(0, 98)],
      ['one block short', (b) => b.subarray(0, b.length - 32)],
    ];
    let opened = 0;
    for (let i = 0; i < 3000; i++) {
      const r = next();
      const text = i % 5 === 0 ? 'é'.repeat(1 + (r % 300)) : bytesToHex(randomBytes(1 + (r % 700)));
      // Half the payloads keep their bytes and a third their text, so many open on both.
      const [, bytesDamage] = i % 2 ? byteDamages[0] : byteDamages[(i >> 1) % byteDamages.length];
      const [what, textDamage] = i % 3 ? textDamages[0] : textDamages[Math.floor(i / 3) % textDamages.length];
      const payload = textDamage(base64.encode(bytesDamage(base64.decode(nip44.encrypt(text, key)))), r);
      const [fast, lib] = [wasmPrimitives, library].map((p) => attempt(() => p.decrypt(payload, key)));
      assert.deepEqual(fast, lib, `payload ${i}: ${what}`);
      if (!fast.threw) opened++;
    }
    assert.ok(opened > 300, `${opened} opened`);
  });

  test('whole wraps: 120 from the library, intact or damaged, open alike on both', () => {
    const me = generateSecretKey();
    const senders = Array.from({ length: 6 }, () => generateSecretKey());
    const wrapDamages = [
      ['intact', (w) => w],
      ['wrap signature flipped', (w) => ({ ...w, sig: (w.sig[0] === '0' ? '1' : '0') + w.sig.slice(1) })],
      ['content of another wrap', (w, other) => finalizeEvent({ kind: 1059, created_at: w.created_at, tags: w.tags, content: other.content }, generateSecretKey())],
      ['content not a payload', (w) => finalizeEvent({ kind: 1059, created_at: w.created_at, tags: w.tags, content: 'not nip44' }, generateSecretKey())],
    ];
    let previous = null;
    for (let i = 0; i < 120; i++) {
      const wrap = nip17.wrapEvent(senders[i % senders.length], { publicKey: getPublicKey(me) }, `message ${i}`);
      const [, damage] = wrapDamages[i % wrapDamages.length];
      const event = damage(wrap, previous ?? wrap);
      previous = wrap;
      const opened = [wasmPrimitives, library].map((prims) => {
        const opener = createOpener(prims);
        opener.setKey(me);
        return opener.open(structuredClone(event));
      });
      assert.deepEqual(opened[0], opened[1], `wrap ${i}`);
      if (i % wrapDamages.length === 0) assert.equal(opened[0].rumor.content, `message ${i}`);
    }
  });
});

// The worker warms up on this wrap and swallows every failure: a damaged copy would leave the
// first real wraps on slow code without a word.
test("the worker's warm-up wrap opens to its rumor on both primitive sets", async () => {
  const { WARM_KEY, WARM_WRAP } = await import('../../../web/bridge/unwrap/warm-wrap.js');
  for (const prims of [wasmPrimitives, library]) {
    const opener = createOpener(prims);
    opener.setKey(WARM_KEY);
    const { verified, rumor } = opener.open(WARM_WRAP);
    assert.equal(verified, true);
    assert.match(rumor?.content ?? '', /^warm-up/);
  }
});

// The one rule of rumor ids, on both primitive sets (the worker's and the page's): the id is the
// hash of the rumor's fields; a rumor claiming another is dropped, one carrying none gets it.
test('a rumor\'s id is computed from its fields: a claimed id that differs drops it, on both primitive sets', async () => {
  const nip59 = await import('nostr-tools/nip59');
  const [me, author] = [generateSecretKey(), generateSecretKey()];
  const fields = { kind: 14, pubkey: getPublicKey(author), created_at: 1700000000, tags: [['p', getPublicKey(me)]], content: 'genuine' };
  const own = getEventHash(fields);
  const other = getEventHash({ ...fields, content: 'the message it pretends to be' });
  const cases = [
    ['its own id', { ...fields, id: own }, own],
    ['its own id in capitals', { ...fields, id: own.toUpperCase() }, own],
    ['no id', { ...fields }, own],
    ['an id of null', { ...fields, id: null }, own],
    ['another message\'s id', { ...fields, id: other }, null],
    ['an id that is no hex', { ...fields, id: 'x' }, null],
    ['an id that is a number', { ...fields, id: 7 }, null],
    ['fields that make no event', { ...fields, created_at: '1700000000' }, null],
  ];
  for (const [what, rumor, want] of cases) {
    const wrap = nip59.createWrap(nip59.createSeal(rumor, author, getPublicKey(me)), getPublicKey(me));
    for (const [name, prims] of [['wasm', wasmPrimitives], ['library', library]]) {
      const opener = createOpener(prims);
      opener.setKey(me);
      const { verified, rumor: opened } = opener.open(structuredClone(wrap));
      assert.equal(verified, true, `${what}, ${name}`);
      assert.equal(opened?.id ?? null, want, `${what}, ${name}`);
      if (want) assert.equal(opened.content, 'genuine');
    }
  }
});
