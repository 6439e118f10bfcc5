// The user's own relays: kept per identity on this device, the build-time list until the user
// changes it. The pool, publishing and queries all read the list through here.
import { isDialable } from './urls.js';
import { createAddressList } from '../core/address-list.js';

export const MAX_OWN_RELAYS = 12;

export const relaysKey = (pk) => `kestro.${pk}.relays`;

// Two addresses name the same relay when they parse to the same address (letter case of the host,
// a trailing slash); the list keeps the text as the user typed it.
export function sameRelay(a, b) {
  return canonical(a) === canonical(b);
}

function canonical(url) {
  try {
    return new URL(url).href;
  } catch {
    return url;
  }
}

/**
 * Checks an address the user typed and gives it back trimmed; raises with the text the user sees.
 * The rule is the one for every address the bridge dials: secure WebSocket, plain only to this
 * machine (the test builds' relays).
 */
export function checkRelayEntry(text) {
  const url = String(text ?? '').trim();
  if (!url) throw new Error('enter a relay address');
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    throw new Error('a relay address starts with wss://');
  }
  if (!isDialable(url) || /\s/.test(url)) throw new Error('a relay address starts with wss://');
  if (parsed.username || parsed.password) throw new Error('a relay address carries no user name or password');
  return url;
}

/** @param {import('../core/storage.js').Storage} storage @param {readonly string[]} defaults */
export function createRelaySettings(storage, defaults) {
  // A stored list that is missing, unreadable or empty reads as the default list.
  function stored(pk) {
    const value = storage.getJson(relaysKey(pk), null);
    if (!Array.isArray(value)) return null;
    const list = [];
    for (const url of value) {
      if (typeof url === 'string' && isDialable(url) && !list.some((u) => sameRelay(u, url))) list.push(url);
    }
    return list.length ? list.slice(0, MAX_OWN_RELAYS) : null;
  }

  return createAddressList({
    stored,
    save: (pk, list) => storage.setJson(relaysKey(pk), list),
    fallback: defaults,
    check: checkRelayEntry,
    same: sameRelay,
    max: MAX_OWN_RELAYS,
    texts: {
      duplicate: 'that relay is already in the list',
      absent: 'that relay is not in the list',
      last: 'keep at least one relay',
      full: `at most ${MAX_OWN_RELAYS} relays`,
    },
  });
}
