// Plain GETs of outside HTTP services (the name-service gateway, NIP-05 hosts), each with its own
// time-out. The body is read inside the time-out too, so a service that sends its headers and then
// stalls cannot hold a command. (AbortSignal.timeout is newer than the window's engine, so the
// time-out is a timer of our own.)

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

/**
 * @param {string} url
 * @param {number} timeoutMs
 * @param {RequestInit} [init]
 * @returns {Promise<Answer>}
 */
export async function timedGet(url, timeoutMs, init = {}) {
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  try {
    const res = await fetch(url, { ...init, signal: controller.signal });
    const body = await res.text();
    return { status: res.status, type: res.type, text: async () => body, json: async () => JSON.parse(body) };
  } catch {
    // The platform's texts ("Failed to fetch", "signal is aborted without reason") say nothing to
    // a user; the callers name the service.
    throw new ServiceUnreachable(timedOut);
  } finally {
    clearTimeout(timer);
  }
}
