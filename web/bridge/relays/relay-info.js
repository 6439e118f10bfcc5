// The limits a relay publishes in its information document (fetched over http(s) from the relay's
// own address with "Accept: application/nostr+json"): how many subscriptions one connection may
// hold and how long one message may be. Read once per relay address and remembered; a relay
// without a document, an unreadable one or one that does not answer in time has no limits.
import { boundedMap } from '../core/bounded.js';

const INFO_TIMEOUT_MS = 4000;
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
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), INFO_TIMEOUT_MS);
  try {
    const res = await fetch(address.href, {
      headers: { Accept: 'application/nostr+json' },
      signal: abort.signal,
      credentials: 'omit',
      redirect: 'error',
    });
    if (!res.ok) return null;
    return limitsOf(await res.json());
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}
