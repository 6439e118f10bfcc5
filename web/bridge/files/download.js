// Fetching a file's encrypted blob: without cookies or referrer, cut off as soon as it passes the
// size cap (also when its announced length does), then checked against the digest the message named.
import { sha256Hex } from './crypto.js';

/**
 * @param {string} url
 * @param {{cap: number, x: string, signal?: AbortSignal}} opts
 * @returns {Promise<Uint8Array>}  the blob, whose SHA-256 is `x`
 */
export async function fetchBlob(url, { cap, x, signal }) {
  let res;
  try {
    res = await fetch(url, { credentials: 'omit', referrerPolicy: 'no-referrer', cache: 'no-store', signal });
  } catch {
    if (signal?.aborted) throw new Error('cancelled');
    throw new Error('the file could not be downloaded');
  }
  if (!res.ok) throw new Error(`the file server answered ${res.status}`);
  const announced = Number(res.headers.get('content-length'));
  if (Number.isFinite(announced) && announced > cap) {
    res.body?.cancel().catch(() => {});
    throw new Error('the file is too large');
  }
  const chunks = [];
  let total = 0;
  const reader = res.body.getReader();
  for (;;) {
    let step;
    try {
      step = await reader.read();
    } catch {
      throw new Error(signal?.aborted ? 'cancelled' : 'the file could not be downloaded');
    }
    if (step.done) break;
    total += step.value.byteLength;
    if (total > cap) {
      reader.cancel().catch(() => {});
      throw new Error('the file is too large');
    }
    chunks.push(step.value);
  }
  const blob = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    blob.set(c, at);
    at += c.byteLength;
  }
  if ((await sha256Hex(blob)) !== x) throw new Error('the file does not match its message');
  return blob;
}
