// NIP-44 v2 decryption with the page library's own building blocks (HKDF, HMAC-SHA-256, ChaCha20)
// and the same checks in the same order, but with a table-driven base64 decoder: the library's
// generic one spends about nine tenths of a decryption on the payload's text. The decoder accepts
// exactly what the library's does (padded RFC 4648 base64, canonical trailing bits); the answers
// equal the library's for every input (tests/unit/unwrap).
import { chacha20 } from '@noble/ciphers/chacha';
import { equalBytes } from '@noble/ciphers/utils';
import { expand } from '@noble/hashes/hkdf';
import { hmac } from '@noble/hashes/hmac';
import { sha256 } from '@noble/hashes/sha256';

const MIN_PLAINTEXT = 1;
const MAX_PLAINTEXT = 65535;

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const VALUE = new Int8Array(128).fill(-1);
for (let i = 0; i < ALPHABET.length; i++) VALUE[ALPHABET.charCodeAt(i)] = i;

const valueAt = (text, i) => {
  const c = text.charCodeAt(i);
  const v = c < 128 ? VALUE[c] : -1;
  if (v < 0) throw new Error('invalid base64');
  return v;
};

/** Padded base64 to bytes; raises on any text the library's decoder refuses. */
export function base64Bytes(text) {
  const length = text.length;
  if (length % 4 !== 0) throw new Error('invalid base64');
  let pad = 0;
  while (pad < length && text.charCodeAt(length - 1 - pad) === 61 /* = */) pad++;
  if (pad > 2) throw new Error('invalid base64');
  const chars = length - pad;
  const out = new Uint8Array((chars * 6) >> 3);
  let o = 0;
  let i = 0;
  for (; i + 4 <= chars; i += 4) {
    const n = (valueAt(text, i) << 18) | (valueAt(text, i + 1) << 12) | (valueAt(text, i + 2) << 6) | valueAt(text, i + 3);
    out[o++] = n >> 16;
    out[o++] = (n >> 8) & 0xff;
    out[o++] = n & 0xff;
  }
  if (pad === 2) {
    const a = valueAt(text, i);
    const b = valueAt(text, i + 1);
    if (b & 0x0f) throw new Error('invalid base64'); // bits past the last byte must be zero
    out[o++] = (a << 2) | (b >> 4);
  } else if (pad === 1) {
    const a = valueAt(text, i);
    const b = valueAt(text, i + 1);
    const c = valueAt(text, i + 2);
    if (c & 0x03) throw new Error('invalid base64');
    out[o++] = (a << 2) | (b >> 4);
    out[o++] = ((b & 0x0f) << 4) | (c >> 2);
  }
  return out;
}

function paddedLength(len) {
  if (len <= 32) return 32;
  const nextPower = 1 << (Math.floor(Math.log2(len - 1)) + 1);
  const chunk = nextPower <= 256 ? 32 : nextPower / 8;
  return chunk * (Math.floor((len - 1) / chunk) + 1);
}

const utf8 = new TextDecoder();

/** Decrypts a NIP-44 v2 payload under a conversation key; raises on a bad payload or MAC. */
export function decrypt(payload, conversationKey) {
  if (typeof payload !== 'string') throw new Error('payload must be a valid string');
  const plen = payload.length;
  if (plen < 132 || plen > 87472) throw new Error('invalid payload length');
  if (payload[0] === '#') throw new Error('unknown encryption version');
  const data = base64Bytes(payload);
  const dlen = data.length;
  if (dlen < 99 || dlen > 65603) throw new Error('invalid data length');
  if (data[0] !== 2) throw new Error('unknown encryption version');
  const nonce = data.subarray(1, 33);
  const ciphertext = data.subarray(33, dlen - 32);
  const mac = data.subarray(dlen - 32);
  const keys = expand(sha256, conversationKey, nonce, 76);
  // The MAC covers the nonce followed by the ciphertext, which lie side by side in the payload.
  if (!equalBytes(hmac(sha256, keys.subarray(44, 76), data.subarray(1, dlen - 32)), mac)) throw new Error('invalid MAC');
  const padded = chacha20(keys.subarray(0, 32), keys.subarray(32, 44), ciphertext);
  const len = (padded[0] << 8) | padded[1];
  const unpadded = padded.subarray(2, 2 + len);
  if (len < MIN_PLAINTEXT || len > MAX_PLAINTEXT || unpadded.length !== len || padded.length !== 2 + paddedLength(len)) {
    throw new Error('invalid padding');
  }
  return utf8.decode(unpadded);
}
