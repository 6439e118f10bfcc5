// The password wrap against an independent implementation (Node's scrypt and AES-256-GCM), in both
// directions, and its failure cases.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { scryptAsync } from '@noble/hashes/scrypt';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils';
import { assertScryptParams, unwrapSecret, wrapSecret } from '../../../web/bridge/vault/wrap.js';
import { nodeUnwrap, nodeWrap } from './node-wrap.mjs';

const deps = { hex: { bytesToHex, hexToBytes }, scrypt: (pw, salt, opts) => scryptAsync(pw, salt, opts) };

const mnemonic = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';

describe('password wrap', () => {
  test('a wrap made here has the version-1 layout and opens with Node crypto', async () => {
    const secret = `  ${mnemonic}\n`;
    const wrap = await wrapSecret(secret, 'pässwörd 🔑', deps);
    assert.deepEqual(Object.keys(wrap).sort(), ['cipher', 'ct', 'kdf', 'nonce', 'tag', 'v']);
    assert.equal(wrap.v, 1);
    assert.equal(wrap.cipher, 'aes-256-gcm');
    assert.deepEqual({ ...wrap.kdf, salt: undefined }, { name: 'scrypt', N: 32768, r: 8, p: 1, salt: undefined });
    assert.match(wrap.kdf.salt, /^[0-9a-f]{32}$/);
    assert.match(wrap.nonce, /^[0-9a-f]{24}$/);
    assert.match(wrap.tag, /^[0-9a-f]{32}$/);
    assert.equal(wrap.ct.length, Buffer.byteLength(secret) * 2);
    assert.match(wrap.ct, /^[0-9a-f]+$/);
    assert.equal(nodeUnwrap(wrap, 'pässwörd 🔑'), secret);
  });

  test('a wrap made by Node crypto opens here, white space kept exactly', async () => {
    const secret = `${mnemonic.replace(/ /g, '\n')}  `;
    assert.equal(await unwrapSecret(nodeWrap(secret, 'hunter2'), 'hunter2', deps), secret);
  });

  test('a wrap with other scrypt parameters opens with its own parameters', async () => {
    const wrap = nodeWrap(mnemonic, 'pw', { N: 1024, r: 4, p: 2 });
    assert.equal(await unwrapSecret(wrap, 'pw', deps), mnemonic);
  });

  test('two wraps of one secret share no random or derived field', async () => {
    const [a, b] = [await wrapSecret(mnemonic, 'pw', deps), await wrapSecret(mnemonic, 'pw', deps)];
    for (const field of ['nonce', 'ct', 'tag']) assert.notEqual(a[field], b[field]);
    assert.notEqual(a.kdf.salt, b.kdf.salt);
  });

  const good = nodeWrap(mnemonic, 'right', { N: 1024 });
  const failures = [
    ['wrong password', good, 'wrong', /^wrong password$/],
    ['version 2', { ...good, v: 2 }, 'right', /^unsupported wrap format$/],
    ['version as text', { ...good, v: '1' }, 'right', /^unsupported wrap format$/],
    ['no kdf object', { ...good, kdf: 'scrypt' }, 'right', /^unsupported wrap format$/],
    ['another cipher', { ...good, cipher: 'aes-128-gcm' }, 'right', /^unsupported wrap format$/],
    ['not an object', null, 'right', /^unsupported wrap format$/],
    ['tampered ciphertext', { ...good, ct: (good.ct[0] === '0' ? '1' : '0') + good.ct.slice(1) }, 'right', /^wrong password$/],
    ['malformed hex', { ...good, ct: 'xyz' }, 'right', /hex/],
    ['parameters needing gigabytes', { ...good, kdf: { ...good.kdf, N: 2 ** 20 } }, 'right', /too large/],
    ['parameters that are not numbers', { ...good, kdf: { ...good.kdf, r: '8' } }, 'right', /invalid scrypt parameters/],
  ];
  for (const [name, wrap, password, expected] of failures) {
    test(`unwrap fails: ${name}`, async () => {
      await assert.rejects(unwrapSecret(wrap, password, deps), { message: expected });
    });
  }

  // Memory bounds N·r, work bounds N·r·p: a huge p costs hours of work in little memory.
  const v1 = { N: 2 ** 15, r: 8, p: 1 };
  const params = [
    ['version-1 parameters', v1, null],
    ['eight times the work through p', { ...v1, p: 8 }, null],
    ['four times the work through N', { ...v1, N: 2 ** 17 }, null],
    ['nine times the work through p', { ...v1, p: 9 }, /too large/],
    ['a huge p in little memory', { ...v1, p: 2 ** 20 }, /too large/],
    ['p at the largest whole number', { ...v1, p: Number.MAX_SAFE_INTEGER }, /too large/],
    ['memory over the bound', { ...v1, N: 2 ** 19 }, /too large/],
    ['a fraction', { ...v1, p: 1.5 }, /invalid scrypt parameters/],
    ['zero', { ...v1, r: 0 }, /invalid scrypt parameters/],
  ];
  for (const [name, kdf, expected] of params) {
    test(`scrypt parameters: ${name} ${expected ? 'refused' : 'accepted'}`, () => {
      if (expected) assert.throws(() => assertScryptParams(kdf), { message: expected });
      else assert.doesNotThrow(() => assertScryptParams(kdf));
    });
  }

  test('parameters over the work bound are refused before any derivation starts', async () => {
    let started = 0;
    const counting = { ...deps, scrypt: (...args) => (started++, deps.scrypt(...args)) };
    const wrap = { ...good, kdf: { ...good.kdf, N: 2 ** 15, r: 8, p: 2 ** 20 } };
    await assert.rejects(unwrapSecret(wrap, 'right', counting), { message: /too large/ });
    assert.equal(started, 0);
  });
});
