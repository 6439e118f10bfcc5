// Opening received files: fetched, checked against their digests, decrypted and, for a picture,
// decoded (pictures.js). Messages naming the same file (the same blob, key and nonce) share one
// opening while it runs, so the blob is fetched once however many messages name it; at most
// OPEN_AT_ONCE files are fetched and opened at a time, the rest wait their turn, so a page of
// pictures never holds more than that many blobs and decrypted copies at once.
import { decryptFile, sha256Hex } from './crypto.js';
import { fetchBlob } from './download.js';
import { MAX_FILE_BYTES, fileIdentity } from '../../shared/file-message.js';
import { sniffFormat } from './picture-format.js';

export const OPEN_AT_ONCE = 2;

/**
 * The blob of `file`, from the first source that serves it whole and with its digest: the message's
 * address, then its fallback addresses (`file.fallbacks`, those the caller may fetch), then what
 * `elsewhere()` names (the sender's own file servers, asked by the blob's hash). Raises with the
 * first source's failure when none does.
 */
async function fetchFirst(file, elsewhere) {
  // The blob is a little larger than the file (the 16-byte tag).
  const cap = MAX_FILE_BYTES + 64;
  let first = null;
  const tried = new Set();
  const tryFrom = async (urls) => {
    for (const url of urls) {
      if (tried.has(url)) continue;
      tried.add(url);
      try {
        return await fetchBlob(url, { cap, x: file.x });
      } catch (e) {
        first ??= e;
      }
    }
    return null;
  };
  const got = (await tryFrom([file.url, ...(file.fallbacks ?? [])])) ?? (await tryFrom(await elsewhere().catch(() => [])));
  if (got) return got;
  throw first ?? new Error('the file could not be downloaded');
}

/**
 * @param {{decode: (bytes: Uint8Array, opts: {maxSide: number}) => Promise<{bitmap, width, height}>}} pictures
 */
export function createFileOpener({ pictures, atOnce = OPEN_AT_ONCE }) {
  const running = new Map(); // identity + size asked for -> Promise of the answer
  const waiting = [];
  let active = 0;

  async function turn() {
    if (active < atOnce) {
      active++;
      return;
    }
    await new Promise((resolve) => waiting.push(resolve));
  }
  function done() {
    const next = waiting.shift();
    if (next) next();
    else active--;
  }

  // A picture's answer carries its pixels, or why it is not shown and the file itself (to save).
  async function openOne(file, maxSide, elsewhere) {
    await turn();
    try {
      const cipher = await fetchFirst(file, elsewhere);
      const plain = await decryptFile(cipher, file.key, file.nonce);
      if (file.ox && (await sha256Hex(plain)) !== file.ox) throw new Error('the file does not match its message');
      const answer = { ok: true, type: file.type, name: file.name, size: plain.byteLength, image: file.image };
      if (!file.image) return { ...answer, blob: new Blob([plain], { type: file.type }) };
      // What the bytes are decides the decoder, never the type the message names.
      if (!sniffFormat(plain)) return { ...answer, blob: new Blob([plain], { type: file.type }), pictureErr: 'it is not a PNG, JPEG, GIF or WebP picture' };
      try {
        return { ...answer, picture: await pictures.decode(plain, { maxSide }) };
      } catch (e) {
        return { ...answer, blob: new Blob([plain], { type: file.type }), pictureErr: e.message || 'the picture is damaged' };
      }
    } finally {
      done();
    }
  }

  return {
    /** Opens `file` (what readFileTags read), a picture scaled to at most `maxSide` pixels. */
    open(file, { maxSide = 0, elsewhere = async () => [] } = {}) {
      const name = `${fileIdentity(file)}:${maxSide}`;
      let job = running.get(name);
      if (!job) {
        job = openOne(file, maxSide, elsewhere).finally(() => running.delete(name));
        running.set(name, job);
      }
      return job;
    },
  };
}
