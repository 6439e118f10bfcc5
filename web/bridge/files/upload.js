// Uploading a blob to a Blossom server: `PUT /upload` with the blob's digest and a signed upload
// authorization (made by the Blossom client library), sent with XMLHttpRequest for its progress
// events. The answer is the server's blob descriptor; its address must name the blob uploaded.

// An authorization is made for one upload and is worth nothing to a server after a few minutes.
const AUTH_LIFETIME_S = 300;

/**
 * @param {object} args
 * @param {string} args.server  the server's base address
 * @param {Uint8Array} args.bytes
 * @param {string} args.sha256  the digest of `bytes`
 * @param {string} args.type  the content type sent
 * @param {(draft: object) => Promise<object>} args.sign
 * @param {any} args.blossom  the Blossom client library
 * @param {(sent: number, total: number) => void} [args.onProgress]
 * @param {AbortSignal} [args.signal]
 * @param {() => number} args.now  the time in whole seconds
 * @returns {Promise<{url: string, sha256: string, size: number}>}
 */
export async function uploadBlob({ server, bytes, sha256, type, sign, blossom, onProgress, signal, now }) {
  const auth = await blossom.createUploadAuth(sign, sha256, {
    servers: server,
    expiration: now() + AUTH_LIFETIME_S,
  });
  if (signal?.aborted) throw new Error('cancelled');
  const url = new URL('/upload', server).href;
  const answer = await new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('PUT', url);
    xhr.setRequestHeader('Authorization', blossom.encodeAuthorizationHeader(auth));
    xhr.setRequestHeader('X-SHA-256', sha256);
    xhr.setRequestHeader('Content-Type', type);
    xhr.upload.onprogress = (ev) => onProgress?.(ev.loaded, ev.lengthComputable ? ev.total : bytes.byteLength);
    xhr.onload = () => resolve(xhr);
    xhr.onerror = () => reject(new Error('the file server could not be reached'));
    xhr.onabort = () => reject(new Error('cancelled'));
    signal?.addEventListener('abort', () => xhr.abort(), { once: true });
    xhr.send(new Blob([bytes], { type }));
  });
  if (answer.status < 200 || answer.status >= 300) {
    const reason = answer.getResponseHeader('X-Reason');
    throw new Error(`the file server refused the upload${reason ? ': ' + reason.slice(0, 120) : ` (${answer.status})`}`);
  }
  let descriptor;
  try {
    descriptor = JSON.parse(answer.responseText);
  } catch {
    throw new Error('the file server gave no address for the file');
  }
  if (String(descriptor?.sha256 ?? '').toLowerCase() !== sha256 || typeof descriptor?.url !== 'string') {
    throw new Error('the file server gave no address for the file');
  }
  return { url: descriptor.url, sha256, size: bytes.byteLength };
}
