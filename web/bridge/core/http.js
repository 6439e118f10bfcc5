// Plain GETs of outside HTTP services (the name-service gateway, NIP-05 hosts, relays' information
// documents), each with its own time-out. The body is read inside the time-out too, so a service
// that sends its headers and then stalls cannot hold a command, and a caller may bound its length:
// it is then read as a stream and given up beyond the bound, so a service cannot fill the page's
// memory. (AbortSignal.timeout is newer than the window's engine, so the time-out is a timer of
// our own.)

/** Raised when the service could not be reached or did not answer in time. */
export class ServiceUnreachable extends Error {
  /** @param {boolean} timedOut */
  constructor(timedOut) {
    super(timedOut ? 'no answer in time' : 'could not be reached');
    this.timedOut = timedOut;
  }
}

/**
 * @typedef {object} Answer
 * @property {number} status
 * @property {string} type        the response type ("opaqueredirect" for a redirect not followed)
 * @property {() => Promise<string>} text
 * @property {() => Promise<any>} json  raises the parser's text for a body that is not JSON
 */

/** Raised when an answer's body is longer than the caller reads. */
export class AnswerTooLarge extends Error {
  constructor(maxBytes) {
    super(`answer longer than ${maxBytes} bytes`);
  }
}

// The body as text, read as a stream and given up (the connection cut) as soon as it is announced
// or found to pass `maxBytes`.
async function bodyText(res, maxBytes, controller) {
  if (maxBytes === Infinity || !res.body) return res.text();
  const tooLarge = () => {
    controller.abort();
    return new AnswerTooLarge(maxBytes);
  };
  if (Number(res.headers.get('content-length')) > maxBytes) throw tooLarge();
  const reader = res.body.getReader();
  const chunks = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > maxBytes) {
      reader.cancel().catch(() => {});
      throw tooLarge();
    }
    chunks.push(value);
  }
  const all = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    all.set(chunk, at);
    at += chunk.byteLength;
  }
  return new TextDecoder().decode(all);
}

/**
 * @param {string} url
 * @param {number} timeoutMs
 * @param {RequestInit} [init]
 * @param {{maxBytes?: number}} [limits]  a body longer than `maxBytes` raises AnswerTooLarge
 * @returns {Promise<Answer>}
 */
export async function timedGet(url, timeoutMs, init = {}, { maxBytes = Infinity } = {}) {
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  try {
    const res = await fetch(url, { ...init, signal: controller.signal });
    const body = await bodyText(res, maxBytes, controller);
    return { status: res.status, type: res.type, text: async () => body, json: async () => JSON.parse(body) };
  } catch (e) {
    if (e instanceof AnswerTooLarge) throw e;
    // The platform's texts ("Failed to fetch", "signal is aborted without reason") say nothing to
    // a user; the callers name the service.
    throw new ServiceUnreachable(timedOut);
  } finally {
    clearTimeout(timer);
  }
}
