// How long a rumor may be and still be sealed and gift-wrapped. NIP-44 v2 encrypts at most 65,535
// bytes of plaintext: the seal encrypts the rumor's JSON, and the wrap encrypts the seal's JSON,
// which carries the rumor's ciphertext in base64 beside its own fields. The seal is the binding
// limit; this is the one place that works it out.
import { KIND_SEAL } from './giftwrap.js';
export { textBytes } from '../../shared/text-bytes.js';

/** NIP-44 v2: the most plaintext bytes one payload carries. */
export const NIP44_MAX_PLAINTEXT = 65535;

const encoder = new TextEncoder();
const utf8Length = (text) => encoder.encode(text).length;

// NIP-44 v2 padding: the plaintext is padded to this many bytes before encryption.
function paddedLength(n) {
  if (n <= 32) return 32;
  const nextPower = 1 << (Math.floor(Math.log2(n - 1)) + 1);
  const chunk = nextPower <= 256 ? 32 : nextPower / 8;
  return chunk * (Math.floor((n - 1) / chunk) + 1);
}

/** The length of the base64 NIP-44 v2 payload of `n` plaintext bytes. */
export function nip44PayloadLength(n) {
  const bytes = 1 + 32 + 2 + paddedLength(n) + 32; // version, nonce, length prefix, padded text, MAC
  return 4 * Math.ceil(bytes / 3);
}

// The seal's JSON without its content: every field but the content has a fixed width (a date of
// ten digits, hex keys, id and signature).
const SEAL_FRAME = utf8Length(
  JSON.stringify({ kind: KIND_SEAL, created_at: 1700000000, tags: [], content: '', pubkey: '0'.repeat(64), id: '0'.repeat(64), sig: '0'.repeat(128) }),
);

/** Whether a rumor whose JSON is `n` bytes can be sealed and the seal wrapped. */
export const rumorFits = (n) => n <= NIP44_MAX_PLAINTEXT && SEAL_FRAME + nip44PayloadLength(n) <= NIP44_MAX_PLAINTEXT;

// The longest rumor JSON that fits, found once: the payload length only grows with the plaintext.
let longest = null;
export function maxRumorBytes() {
  if (longest !== null) return longest;
  let lo = 0;
  let hi = NIP44_MAX_PLAINTEXT;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (rumorFits(mid)) lo = mid;
    else hi = mid - 1;
  }
  longest = lo;
  return longest;
}

/** The bytes of a rumor's JSON, as the seal encrypts it. */
export const rumorBytes = (rumor) => utf8Length(JSON.stringify(rumor));

/**
 * The most bytes (as `textBytes` counts them) a rumor's content may take beside the rest of
 * `rumor` (its tags, keys and id) and still be wrapped.
 */
export function maxContentBytes(rumor) {
  return maxRumorBytes() - rumorBytes({ ...rumor, content: '' });
}
