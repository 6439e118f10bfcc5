// Runs scrypt away from the page's main thread. Request: { id, password, salt, N, r, p, dkLen } (byte strings as Uint8Array); answer: { id, key } or { id, error }. Announces itself
// with { ready: true } once loaded.
import { scrypt } from '@noble/hashes/scrypt';

self.onmessage = (e) => {
  const { id, password, salt, N, r, p, dkLen } = e.data ?? {};
  try {
    const key = scrypt(password, salt, { N, r, p, dkLen });
    self.postMessage({ id, key }, [key.buffer]);
  } catch (err) {
    self.postMessage({ id, error: String(err?.message ?? err) });
  }
};
self.postMessage({ ready: true });
