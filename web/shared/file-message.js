// The file message (a kind 15 rumor): its tags written for a file this device encrypted and read
// from one a peer sent, the size cap and which addresses may be fetched. The bridge sends and opens
// files by these rules; the panel reads the same tags for the name, size and dimensions it shows.

import { hex64 } from './key-text.js';
import { isReachableUrl } from './public-address.js';

export const KIND_FILE = 15;
export const ALGORITHM = 'aes-gcm';
/** The largest file sent or fetched, before and after encryption alike. */
export const MAX_FILE_BYTES = 25 * 1024 * 1024;

const DIM = /^(\d{1,5})x(\d{1,5})$/;
const MIME = /^[a-z0-9][a-z0-9!#$&^_.+-]*\/[a-z0-9][a-z0-9!#$&^_.+-]*$/;
const NAME_MAX = 120;
// Fallback addresses read from one message.
const FALLBACKS_MAX = 8;

/**
 * The tags of a file message, in the order other clients write them.
 * @param {{to: string, type: string, key: string, nonce: string, x: string, ox: string,
 *   size: number, dim?: {width: number, height: number}|null, name?: string}} file
 */
export function fileTags({ type, key, nonce, x, ox, size, dim, name }) {
  const tags = [
    ['file-type', type],
    ['encryption-algorithm', ALGORITHM],
    ['decryption-key', key],
    ['decryption-nonce', nonce],
    ['x', x],
    ['ox', ox],
    ['size', String(size)],
  ];
  if (dim) tags.push(['dim', `${dim.width}x${dim.height}`]);
  if (name) tags.push(['name', cleanName(name)]);
  return tags;
}

// A file name as shown: no control characters or path, at most NAME_MAX characters.
function cleanName(text) {
  // eslint-disable-next-line no-control-regex
  const base = String(text).replace(/[\u0000-\u001f\u007f-\u009f]/g, '').split(/[\\/]/).pop().trim();
  return base.slice(0, NAME_MAX);
}

/** A MIME type as given, lowercase; anything else reads as an unknown binary file. */
export function cleanType(text) {
  const t = String(text ?? '').trim().toLowerCase().split(';')[0].trim();
  return MIME.test(t) && t.length <= 100 ? t : 'application/octet-stream';
}

/**
 * The encryption algorithm a file message names when it is one this device cannot open (NIP-17
 * names others, such as "chacha20-poly1305" and "aes-cbc"), else null.
 */
export function unsupportedAlgorithm(tags) {
  const tag = Array.isArray(tags) ? tags.find((t) => Array.isArray(t) && t[0] === 'encryption-algorithm' && typeof t[1] === 'string') : null;
  const name = tag ? tag[1].trim().toLowerCase() : '';
  // eslint-disable-next-line no-control-regex
  return name && name !== ALGORITHM ? name.replace(/[\u0000-\u001f\u007f-\u009f]/g, '').slice(0, 40) : null;
}

/** What a device says of a file encrypted with an algorithm it cannot open. */
export const algorithmText = (name) => `the file is encrypted with "${name}", which Kestro cannot open`;

/**
 * What a received file message says about its file, or null when it cannot be opened (no key,
 * no nonce, no digest of the blob, another algorithm). `fallbacks`: the other addresses its
 * `fallback` tags name, in their order.
 * @param {string[][]} tags @param {string} url  the rumor's content
 */
export function readFileTags(tags, url) {
  const first = (name) => {
    const tag = Array.isArray(tags) ? tags.find((t) => Array.isArray(t) && t[0] === name && typeof t[1] === 'string') : null;
    return tag ? tag[1] : null;
  };
  const algorithm = (first('encryption-algorithm') ?? '').toLowerCase();
  const key = first('decryption-key');
  const nonce = first('decryption-nonce');
  const x = hex64(first('x'));
  if (algorithm !== ALGORITHM || !key || !nonce || !x) return null;
  const size = Number(first('size'));
  const dim = DIM.exec(first('dim') ?? '');
  const type = cleanType(first('file-type'));
  const fallbacks = (Array.isArray(tags) ? tags : [])
    .filter((t) => Array.isArray(t) && t[0] === 'fallback' && typeof t[1] === 'string' && t[1].trim())
    .map((t) => t[1].trim())
    .slice(0, FALLBACKS_MAX);
  return {
    url: String(url ?? '').trim(),
    fallbacks,
    type,
    key,
    nonce,
    x,
    ox: hex64(first('ox')),
    size: Number.isSafeInteger(size) && size >= 0 ? size : null,
    dim: dim && Number(dim[1]) > 0 && Number(dim[2]) > 0 ? { width: Number(dim[1]), height: Number(dim[2]) } : null,
    name: cleanName(first('name') ?? nameFromUrl(url)) || 'file',
    image: /^image\/(png|jpeg|gif|webp|avif|bmp)$/.test(type),
  };
}

function nameFromUrl(url) {
  try {
    return decodeURIComponent(new URL(url).pathname.split('/').pop() || '');
  } catch {
    return '';
  }
}

/**
 * Whether a file's address may be fetched: https to a public host (public-address.js), or plain
 * http to this machine in a build whose services run here (the test builds); never with a user
 * name or password in it.
 */
export function fetchableUrl(url, { loopbackHttp = false } = {}) {
  let u;
  try {
    u = new URL(url);
  } catch {
    return false;
  }
  if (u.username || u.password) return false;
  if (u.protocol === 'https:') return isReachableUrl(u.href, { loopback: loopbackHttp });
  return loopbackHttp && u.protocol === 'http:' && u.hostname === '127.0.0.1';
}

/** The name of the file a message names (its blob, key and nonce): messages naming it share it. */
export const fileIdentity = (file) => `${file.x}:${file.key}:${file.nonce}`;
