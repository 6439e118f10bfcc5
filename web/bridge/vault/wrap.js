// The password wrap, format version 1: a secret text encrypted with AES-256-GCM under a key that
// scrypt derives from the password. The layout is shared with every other client of the account,
// so field names, encodings and parameters are fixed:
//   { v: 1, kdf: { name: "scrypt", N, r, p, salt }, cipher: "aes-256-gcm", nonce, ct, tag }
// Byte strings are lowercase hex; `ct` and `tag` are kept apart (the tag is the last 16 bytes of
// the AES-GCM output).
//
// `deps` brings the primitives: `hex` ({ bytesToHex, hexToBytes }, the hex decoder raises on
// malformed input) and `scrypt(passwordBytes, salt, { N, r, p, dkLen })` resolving to key bytes.

export const WRAP_VERSION = 1;
export const WRAP_CIPHER = 'aes-256-gcm';
export const WRAP_KDF = Object.freeze({ name: 'scrypt', N: 32768, r: 8, p: 1 });
const SALT_BYTES = 16;
const NONCE_BYTES = 12;
const TAG_BYTES = 16;
const KEY_BYTES = 32;

// Scrypt parameters that need more working memory than this are refused before any work starts.
// Wraps arrive from relays, where anyone may publish one under someone else's backup tag; without
// a bound such a wrap could make the page allocate gigabytes. The bound is eight times what a
// version-1 wrap needs (128 * r * N = 32 MiB).
export const MAX_SCRYPT_MEMORY = 256 * 1024 * 1024;
// Work grows with N·r·p while memory barely grows with p, so work has its own bound: eight times
// what a version-1 wrap costs. A junk wrap with a huge `p` would otherwise hold the one scrypt
// worker for hours, and every later sign-in would wait behind it.
export const MAX_SCRYPT_WORK = 8 * WRAP_KDF.N * WRAP_KDF.r * WRAP_KDF.p;

export class WrongPasswordError extends Error {
  constructor() {
    super('wrong password');
  }
}

export class UnsupportedWrapError extends Error {
  constructor() {
    super('unsupported wrap format');
  }
}

const utf8 = new TextEncoder();
const fromUtf8 = new TextDecoder('utf-8', { fatal: true });

async function aesKey(keyBytes, usage) {
  return crypto.subtle.importKey('raw', keyBytes, { name: 'AES-GCM' }, false, [usage]);
}

export function scryptMemory({ N, r, p }) {
  return 128 * r * (N + p);
}

// Refuses parameters that are not positive whole numbers or that would need more memory or work
// than the bounds above.
export function assertScryptParams(kdf) {
  const { N, r, p } = kdf ?? {};
  for (const n of [N, r, p]) {
    if (!Number.isSafeInteger(n) || n < 1) throw new Error('invalid scrypt parameters');
  }
  if (scryptMemory(kdf) > MAX_SCRYPT_MEMORY || N * r * p > MAX_SCRYPT_WORK) {
    throw new Error('scrypt parameters too large');
  }
}

// Derives the wrap key, after the parameter check above.
export async function deriveWrapKey(password, kdf, deps) {
  assertScryptParams(kdf);
  const { N, r, p } = kdf;
  const salt = deps.hex.hexToBytes(String(kdf.salt ?? ''));
  return deps.scrypt(utf8.encode(password), salt, { N, r, p, dkLen: KEY_BYTES });
}

export async function wrapSecret(secret, password, deps) {
  const salt = crypto.getRandomValues(new Uint8Array(SALT_BYTES));
  const nonce = crypto.getRandomValues(new Uint8Array(NONCE_BYTES));
  const { bytesToHex } = deps.hex;
  const kdf = { ...WRAP_KDF, salt: bytesToHex(salt) };
  const keyBytes = await deriveWrapKey(password, kdf, deps);
  const key = await aesKey(keyBytes, 'encrypt');
  const sealed = new Uint8Array(
    await crypto.subtle.encrypt({ name: 'AES-GCM', iv: nonce, tagLength: 128 }, key, utf8.encode(secret)),
  );
  return {
    v: WRAP_VERSION,
    kdf,
    cipher: WRAP_CIPHER,
    nonce: bytesToHex(nonce),
    ct: bytesToHex(sealed.subarray(0, sealed.length - TAG_BYTES)),
    tag: bytesToHex(sealed.subarray(sealed.length - TAG_BYTES)),
  };
}

// Checks the wrap's shape before any expensive work: version, kdf object, cipher.
export function assertWrapFormat(wrap) {
  const ok =
    wrap !== null &&
    typeof wrap === 'object' &&
    wrap.v === WRAP_VERSION &&
    wrap.kdf !== null &&
    typeof wrap.kdf === 'object' &&
    wrap.cipher === WRAP_CIPHER;
  if (!ok) throw new UnsupportedWrapError();
}

// Opens a wrap with a key already derived from the password (see deriveWrapKey).
export async function openWithKey(wrap, keyBytes, deps) {
  const { hexToBytes } = deps.hex;
  const ct = hexToBytes(String(wrap.ct ?? ''));
  const tag = hexToBytes(String(wrap.tag ?? ''));
  const nonce = hexToBytes(String(wrap.nonce ?? ''));
  const sealed = new Uint8Array(ct.length + tag.length);
  sealed.set(ct);
  sealed.set(tag, ct.length);
  const key = await aesKey(keyBytes, 'decrypt');
  let plain;
  try {
    plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: nonce, tagLength: 128 }, key, sealed);
  } catch {
    throw new WrongPasswordError();
  }
  try {
    return fromUtf8.decode(plain);
  } catch {
    throw new Error('wrapped text is not UTF-8');
  }
}

export async function unwrapSecret(wrap, password, deps) {
  assertWrapFormat(wrap);
  const keyBytes = await deriveWrapKey(password, wrap.kdf, deps);
  return openWithKey(wrap, keyBytes, deps);
}
