// Keys under a password as other clients carry them: the public example, both directions against
// nostr-tools' own implementation, and the texts a person sees when one does not open.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { scryptAsync } from '@noble/hashes/scrypt';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils';
import { bech32 } from '@scure/base';
import * as nip49 from 'nostr-tools/nip49';
import {
  BAD_NCRYPTSEC,
  NCRYPTSEC_PASSWORD_NEEDED,
  NCRYPTSEC_TOO_COSTLY,
  NCRYPTSEC_WRONG_PASSWORD,
  decryptSecretKey,
  encryptSecretKey,
} from '../../../web/bridge/vault/ncryptsec.js';
import { readVectors } from '../../support/config.mjs';

const deps = { scrypt: (pw, salt, opts) => scryptAsync(pw, salt, opts) };
const sk = hexToBytes('7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a');

// The same payload under another cost byte (the seal no longer opens, but the cost is read first).
function withLogN(text, logN) {
  const { words } = bech32.decode(text, 5000);
  const bytes = new Uint8Array(bech32.fromWords(words));
  bytes[1] = logN;
  return bech32.encode('ncryptsec', bech32.toWords(bytes), 5000);
}

describe('ncryptsec keys', () => {
  test('the published example opens to its key', async () => {
    for (const v of readVectors('nip49-examples.json').decryption) {
      assert.equal(bytesToHex(await decryptSecretKey(v.ncryptsec, v.password, deps)), v.secretKeyHex);
    }
  });

  test('keys made here open in another client and the other way round, the password in NFKC form', async () => {
    // "Å" as one code point and as A with a ring: the same password once normalised.
    const typedHere = 'pass\u00c5word-long';
    const typedThere = 'passA\u030aword-long';
    const mine = await encryptSecretKey(sk, typedHere, deps);
    assert.match(mine, /^ncryptsec1/);
    assert.equal(bytesToHex(nip49.decrypt(mine, typedThere)), bytesToHex(sk));
    const theirs = nip49.encrypt(sk, typedThere, 16);
    assert.equal(bytesToHex(await decryptSecretKey(theirs, typedHere, deps)), bytesToHex(sk));
  });

  test('a key that does not open says why, without repeating the input', async () => {
    const good = nip49.encrypt(sk, 'right password', 16);
    const cases = [
      ['not bech32', 'ncryptsec1notreallyakey', 'x', BAD_NCRYPTSEC],
      ['a checksum typo', good.slice(0, -1) + (good.endsWith('q') ? 'p' : 'q'), 'right password', BAD_NCRYPTSEC],
      ['another prefix', bech32.encode('nsec', bech32.toWords(sk)), 'x', BAD_NCRYPTSEC],
      ['no password', good, '', NCRYPTSEC_PASSWORD_NEEDED],
      ['a wrong password', good, 'wrong password', NCRYPTSEC_WRONG_PASSWORD],
      ['a cost past what a page derives', withLogN(good, 22), 'right password', NCRYPTSEC_TOO_COSTLY],
    ];
    for (const [name, text, password, message] of cases) {
      const e = await decryptSecretKey(text, password, deps).catch((err) => err);
      assert.equal(e?.message, message, name);
      assert.ok(!e.message.includes(text), `${name}: the text is not repeated`);
    }
  });
});
