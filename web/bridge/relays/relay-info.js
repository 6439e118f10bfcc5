// The limits a relay publishes in its information document (fetched over http(s) from the relay's
// own address with "Accept: application/nostr+json"): how many subscriptions one connection may
// hold and how long one message may be. Read once per relay address and remembered; a relay
// without a document, an unreadable or oversized one or one that does not answer in time has no
// limits.
import { boundedMap } from '../core/bounded.js';
import { timedGet } from '../core/http.js';

const INFO_TIMEOUT_MS = 4000;
// A document names a relay and its limits in a few kilobytes; a longer one is not read to its end.
export const INFO_MAX_BYTES = 64 * 1024;
const KEPT = 64;
const known = boundedMap(KEPT); // url -> promise of the limits

/** @returns {Promise<{maxSubscriptions: number|null, maxMessageLength: number|null}|null>} */
export function fetchRelayLimits(url) {
  const held = known.get(url);
  if (held) return held;
  const asked = ask(url);
  known.set(url, asked);
  return asked;
}

/** The limits in a parsed document; null when it states none. */
export function limitsOf(doc) {
  const limitation = doc && typeof doc === 'object' ? doc.limitation : null;
  if (!limitation || typeof limitation !== 'object') return null;
  const count = (v) => (Number.isSafeInteger(v) && v > 0 ? v : null);
  const limits = {
    maxSubscriptions: count(limitation.max_subscriptions),
    maxMessageLength: count(limitation.max_message_length),
  };
  return limits.maxSubscriptions || limits.maxMessageLength ? limits : null;
}

async function ask(url) {
  let address;
  try {
    address = new URL(url);
  } catch {
    return null;
  }
  if (address.protocol !== 'wss:' && address.protocol !== 'ws:') return null;
  address.protocol = address.protocol === 'wss:' ? 'https:' : 'http:';
  try {
    const res = await timedGet(
      address.href,
      INFO_TIMEOUT_MS,
      { headers: { Accept: 'application/nostr+json' }, credentials: 'omit', redirect: 'error' },
      { maxBytes: INFO_MAX_BYTES },
    );
    if (res.status < 200 || res.status > 299) return null;
    return limitsOf(await res.json());
  } catch {
    return null;
  }
}
