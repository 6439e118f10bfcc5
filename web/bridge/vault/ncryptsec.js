// A secret key encrypted under a password, as other Nostr clients carry it (`ncryptsec1…`): bech32
// of version 2, log2 of scrypt's N, a 16-byte salt, a 24-byte nonce, a key-security byte and the
// key sealed with XChaCha20-Poly1305 (the key-security byte is the associated data). The scrypt
// key is derived from the password in its NFKC form with r = 8, p = 1.
//
// `deps.scrypt(passwordBytes, salt, { N, r, p, dkLen })` derives off the main thread (the vault's
// worker); everything else here is quick.
import { xchacha20poly1305 } from '@noble/ciphers/chacha';
import { bech32 } from '@scure/base';

export const NCRYPTSEC_PREFIX = 'ncryptsec';
const VERSION = 0x02;
// What this client writes: 64 MiB of scrypt memory, about a second on a two-core machine.
export const EXPORT_LOG_N = 16;
// Someone may bring a key from a client that chose a costlier setting; past 2^20 (1 GiB of memory)
// the derivation is more than a desktop page can be asked to hold.
export const MAX_LOG_N = 20;
// 0x00: the key was known to have been handled insecurely; 0x01: it was not; 0x02: unknown.
const KEY_SECURITY_UNKNOWN = 0x02;
const SALT_BYTES = 16;
const NONCE_BYTES = 24;
const SEALED_BYTES = 32 + 16;
const PAYLOAD_BYTES = 1 + 1 + SALT_BYTES + NONCE_BYTES + 1 + SEALED_BYTES;
const BECH32_LIMIT = 5000;

export const BAD_NCRYPTSEC = 'that ncryptsec key is not valid; check it for a typo';
export const NCRYPTSEC_PASSWORD_NEEDED = 'enter the password of that ncryptsec key';
export const NCRYPTSEC_WRONG_PASSWORD = 'wrong password for that ncryptsec key';
export const NCRYPTSEC_TOO_COSTLY = `that ncryptsec key asks for more memory than this device gives one key (its cost is over ${MAX_LOG_N})`;

const passwordBytes = (password) => new TextEncoder().encode(String(password).normalize('NFKC'));

function derive(password, salt, logN, deps) {
  return deps.scrypt(passwordBytes(password), salt, { N: 2 ** logN, r: 8, p: 1, dkLen: 32 });
}

/** Encrypts a 32-byte secret key under `password`. */
export async function encryptSecretKey(sk, password, deps, { logN = EXPORT_LOG_N } = {}) {
  if (!(sk instanceof Uint8Array) || sk.length !== 32) throw new Error('no secret key to export');
  const salt = crypto.getRandomValues(new Uint8Array(SALT_BYTES));
  const nonce = crypto.getRandomValues(new Uint8Array(NONCE_BYTES));
  const key = await derive(password, salt, logN, deps);
  const security = new Uint8Array([KEY_SECURITY_UNKNOWN]);
  const sealed = xchacha20poly1305(key, nonce, security).encrypt(sk);
  const payload = new Uint8Array(PAYLOAD_BYTES);
  payload.set([VERSION, logN], 0);
  payload.set(salt, 2);
  payload.set(nonce, 2 + SALT_BYTES);
  payload.set(security, 2 + SALT_BYTES + NONCE_BYTES);
  payload.set(sealed, 3 + SALT_BYTES + NONCE_BYTES);
  return bech32.encode(NCRYPTSEC_PREFIX, bech32.toWords(payload), BECH32_LIMIT);
}

// The fields of an ncryptsec text, or BAD_NCRYPTSEC. The decoder's own errors would repeat the
// input, so a text that does not decode gets one fixed message.
function readPayload(text) {
  let payload;
  try {
    const { prefix, words } = bech32.decode(String(text).trim(), BECH32_LIMIT);
    if (prefix !== NCRYPTSEC_PREFIX) throw new Error();
    payload = new Uint8Array(bech32.fromWords(words));
  } catch {
    throw new Error(BAD_NCRYPTSEC);
  }
  if (payload.length !== PAYLOAD_BYTES || payload[0] !== VERSION) throw new Error(BAD_NCRYPTSEC);
  return {
    logN: payload[1],
    salt: payload.subarray(2, 2 + SALT_BYTES),
    nonce: payload.subarray(2 + SALT_BYTES, 2 + SALT_BYTES + NONCE_BYTES),
    security: payload.subarray(2 + SALT_BYTES + NONCE_BYTES, 3 + SALT_BYTES + NONCE_BYTES),
    sealed: payload.subarray(3 + SALT_BYTES + NONCE_BYTES),
  };
}

/** Opens an ncryptsec text with its password; resolves to the 32-byte secret key. */
export async function decryptSecretKey(text, password, deps) {
  const { logN, salt, nonce, security, sealed } = readPayload(text);
  if (!password) throw new Error(NCRYPTSEC_PASSWORD_NEEDED);
  if (logN > MAX_LOG_N) throw new Error(NCRYPTSEC_TOO_COSTLY);
  const key = await derive(password, salt, logN, deps);
  try {
    return xchacha20poly1305(key, nonce, security).decrypt(sealed);
  } catch {
    throw new Error(NCRYPTSEC_WRONG_PASSWORD);
  }
}
