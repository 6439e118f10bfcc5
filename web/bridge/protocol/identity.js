// Identity input parsing and the mnemonic → secret key chain (BIP-39 seed, then an HKDF purpose
// root). The chain is computed with Web Crypto rather than the BIP-39 library: signing in with
// words then waits for no page library, which is loaded only to make new mnemonics.
import { hexToBytes } from '@noble/hashes/utils';
import { decode, npubEncode } from 'nostr-tools/nip19';
import { hex64, NSEC } from '../core/keys.js';

const MNEMONIC_WORD_COUNTS = [12, 15, 18, 21, 24];
const PURPOSE_INFO = 'ostravelle/messenger/0';
const utf8 = (text) => new TextEncoder().encode(text);

// BIP-39 seed with an empty passphrase. White space between words is kept as given.
export async function mnemonicToSeed(mnemonic) {
  const key = await crypto.subtle.importKey('raw', utf8(mnemonic.normalize('NFKD').trim()), 'PBKDF2', false, [
    'deriveBits',
  ]);
  const bits = await crypto.subtle.deriveBits(
    { name: 'PBKDF2', hash: 'SHA-512', salt: utf8('mnemonic'.normalize('NFKD')), iterations: 2048 },
    key,
    512,
  );
  return new Uint8Array(bits);
}

// The purpose root: HKDF-SHA-256 of the seed, empty salt, info "ostravelle/messenger/0".
export async function purposeRoot(seed) {
  const key = await crypto.subtle.importKey('raw', seed, 'HKDF', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits(
    { name: 'HKDF', hash: 'SHA-256', salt: new Uint8Array(0), info: utf8(PURPOSE_INFO) },
    key,
    256,
  );
  return new Uint8Array(bits);
}

export async function secretKeyFromMnemonic(mnemonic) {
  return purposeRoot(await mnemonicToSeed(mnemonic));
}

// The decoder's own error texts repeat the input and a corrected checksum, that is the secret key
// itself, and the sign-in form shows whatever text comes back: so a key that does not decode gets
// one fixed text.
export const BAD_NSEC = 'that nsec key is not valid; check it for a typo';

function decodeNsec(text) {
  try {
    return decode(text);
  } catch {
    throw new Error(BAD_NSEC);
  }
}

/**
 * Reads the sign-in text: an nsec key, 64 hex digits, or 12/15/18/21/24 words.
 * @returns {Promise<{sk: Uint8Array, mnemonic: string|null}>} the key and the mnemonic to keep
 */
export async function parseSecretInput(input) {
  const text = String(input ?? '').trim();
  if (!text) throw new Error('paste an nsec1… or a 12/24-word mnemonic');
  if (NSEC.test(text)) {
    const decoded = decodeNsec(text);
    if (decoded.type !== 'nsec' || !(decoded.data instanceof Uint8Array) || decoded.data.length !== 32) {
      throw new Error('nsec decoded to unexpected shape');
    }
    return { sk: decoded.data, mnemonic: null };
  }
  const hex = hex64(text);
  if (hex) return { sk: hexToBytes(hex), mnemonic: null };
  const words = text.split(/\s+/);
  if (!MNEMONIC_WORD_COUNTS.includes(words.length)) {
    throw new Error('expected an nsec1… key or 12/24-word mnemonic');
  }
  const sk = await secretKeyFromMnemonic(text);
  const keep = /^[A-Za-z\s]+$/.test(text) && words.length >= 12;
  return { sk, mnemonic: keep ? text : null };
}

export function identityFromSecret(nostr, sk) {
  const pkHex = nostr.getPublicKey(sk);
  return { sk, pkHex, npub: npubEncode(pkHex) };
}
