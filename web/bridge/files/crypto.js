// Encryption of files sent in conversations: AES-256-GCM under a fresh key and nonce per file, the
// stored blob being the ciphertext followed by its 16-byte tag (what Web Crypto gives), and the
// SHA-256 digests of both forms. Keys and nonces travel as lowercase hex; hex and base64url are
// read, as other clients write either.

const KEY_BYTES = 32;
const NONCE_BYTES = 16;
const NONCE_LENGTHS = new Set([12, 16]);

const subtle = () => globalThis.crypto.subtle;

export function toHex(bytes) {
  let s = '';
  for (const b of bytes) s += b.toString(16).padStart(2, '0');
  return s;
}

function fromHex(text) {
  const out = new Uint8Array(text.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(text.slice(i * 2, i * 2 + 2), 16);
  return out;
}

function fromBase64Url(text) {
  const b64 = text.replace(/-/g, '+').replace(/_/g, '/');
  const bin = atob(b64 + '='.repeat((4 - (b64.length % 4)) % 4));
  return Uint8Array.from(bin, (c) => c.charCodeAt(0));
}

/**
 * A key or nonce from a file message's tag: hex of an allowed length, else base64url of one;
 * null when it is neither.
 * @param {string} text @param {Set<number>} lengths  allowed byte lengths
 */
export function decodeParam(text, lengths) {
  if (typeof text !== 'string' || !text) return null;
  const t = text.trim();
  if (/^[0-9a-fA-F]+$/.test(t) && t.length % 2 === 0 && lengths.has(t.length / 2)) return fromHex(t);
  if (!/^[A-Za-z0-9_\-+/]+=*$/.test(t)) return null;
  try {
    const bytes = fromBase64Url(t);
    return lengths.has(bytes.length) ? bytes : null;
  } catch {
    return null;
  }
}

export async function sha256Hex(bytes) {
  return toHex(new Uint8Array(await subtle().digest('SHA-256', bytes)));
}

/**
 * Encrypts one file's bytes under a fresh key and nonce.
 * @param {Uint8Array} plain
 * @returns {Promise<{cipher: Uint8Array, key: string, nonce: string, x: string, ox: string}>}
 *   `x` is the digest of the encrypted blob, `ox` of the original bytes
 */
export async function encryptFile(plain) {
  const keyBytes = crypto.getRandomValues(new Uint8Array(KEY_BYTES));
  const nonce = crypto.getRandomValues(new Uint8Array(NONCE_BYTES));
  const key = await subtle().importKey('raw', keyBytes, 'AES-GCM', false, ['encrypt']);
  const cipher = new Uint8Array(await subtle().encrypt({ name: 'AES-GCM', iv: nonce }, key, plain));
  const [x, ox] = await Promise.all([sha256Hex(cipher), sha256Hex(plain)]);
  return { cipher, key: toHex(keyBytes), nonce: toHex(nonce), x, ox };
}

/**
 * Decrypts a blob with a file message's key and nonce; raises "the file could not be decrypted"
 * when they do not open it (a wrong key, a damaged blob: the tag check fails).
 */
export async function decryptFile(cipher, keyText, nonceText) {
  const keyBytes = decodeParam(keyText, new Set([KEY_BYTES, 16, 24]));
  const nonce = decodeParam(nonceText, NONCE_LENGTHS);
  if (!keyBytes || !nonce) throw new Error('the file could not be decrypted');
  try {
    const key = await subtle().importKey('raw', keyBytes, 'AES-GCM', false, ['decrypt']);
    return new Uint8Array(await subtle().decrypt({ name: 'AES-GCM', iv: nonce }, key, cipher));
  } catch {
    throw new Error('the file could not be decrypted');
  }
}
