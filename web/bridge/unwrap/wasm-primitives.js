// The unwrap primitives on libsecp256k1 compiled to WebAssembly (tiny-secp256k1): BIP-340
// verification and the ECDH of NIP-44 v2 conversation keys run at native speed, about ten times
// the plain JavaScript curve. Event ids, HKDF and the NIP-44 v2 cipher stay with the page library's
// building blocks (decryption with a faster payload decoder: nip44-decrypt.js). The results equal
// the library's for every input (tests/unit/unwrap).
import { decrypt } from './nip44-decrypt.js';
import { getEventHash } from 'nostr-tools/pure';
import { extract } from '@noble/hashes/hkdf';
import { sha256 } from '@noble/hashes/sha256';
import { hexToBytes } from '@noble/hashes/utils';
import * as secp from 'tiny-secp256k1';

const SALT = new TextEncoder().encode('nip44-v2');

function verify(event) {
  try {
    if (typeof event?.sig !== 'string' || getEventHash(event) !== event.id) return false;
    return secp.verifySchnorr(hexToBytes(event.id), hexToBytes(event.pubkey), hexToBytes(event.sig));
  } catch {
    return false;
  }
}

function conversationKey(sk, pubkey) {
  const point = new Uint8Array(33);
  point[0] = 2; // the even-y point of an x-only key, as BIP-340 and NIP-44 take it
  point.set(hexToBytes(pubkey), 1);
  const shared = secp.pointMultiply(point, sk, true);
  if (!shared) throw new Error('no shared point');
  return extract(sha256, shared.subarray(1, 33), SALT);
}

/** @type {import('../protocol/giftwrap.js').UnwrapPrimitives} */
export const wasmPrimitives = { verify, conversationKey, decrypt, eventHash: getEventHash };
