import { nowSeconds } from '../../shared/time.js';

// The context every command receives as its second argument: the bridge's shared facilities.

/**
 * @typedef {object} Identity
 * @property {Uint8Array} sk     the 32-byte secret key (memory only; never stored or returned)
 * @property {string} pkHex      the x-only public key, 64 lowercase hex digits
 * @property {string} npub       the NIP-19 encoding of pkHex
 */

/**
 * @typedef {object} Resolved
 * @property {string} pkHex      the recipient's key, lowercase hex
 * @property {string[]} relays   where to publish to them (a copy of the own list when they name none)
 * @property {string|null} name  the canonical name, or null when the input was a key
 */

/**
 * @typedef {object} Context
 * @property {import('./storage.js').Storage} storage  text/JSON storage with the memory fallback
 * @property {() => Identity|null} identity  the signed-in identity, null while signed out
 * @property {import('./libs.js').Libs} libs  page library loaders (each loads once, retries after
 *   a failed load)
 * @property {string[]} relays  the own relay list of the identity the work is for: the user's list
 *   on this device, else the build-time default
 * @property {(event: object, relayUrls: string[]) => Promise<{accepted: number, total: number,
 *   took: string[], refused: Object<string, string>}>}
 *   publish  publish of a signed event to each relay of the set (exact duplicates removed) over
 *   the pool's socket to it, each bounded by 6 s or the relay's pace; `accepted` counts the relays
 *   that answered "OK" true (`took`), `refused` gives each other one's reason
 * @property {(relayUrls: string[], filter: object, opts: {prefix: string,
 *   onEvent: (event: object, relayUrl: string) => void, timeoutMs?: number}) => Promise<void>}
 *   query  one-shot query:
 *   the pool's socket to each relay sends ["REQ", prefix + random suffix, filter] and hands every
 *   "EVENT" of that subscription whose kind is one of `filter.kinds` to `onEvent`; a relay
 *   finishes at its "EOSE", a "CLOSED", when it cannot be reached, or after `timeoutMs` (6 s; longer
 *   on a slow relay, see relays/pace.js);
 *   completes when all relays have finished
 * @property {(text: string) => Promise<Resolved>} resolve  name resolution: 64 hex digits, an
 *   npub or an nprofile locally, name@domain through that domain (NIP-05, 5 s), anything else
 *   through the gateway (5 s); raises with the resolution texts
 * @property {(path: string, timeoutMs: number) => Promise<import('./http.js').Answer>} gatewayGet
 *   a plain GET of the gateway base followed by `path`, body included, aborted after
 *   `timeoutMs`; raises "the name service could not be reached" or "... did not answer in time"
 * @property {(channel: string, payload: any) => void} emit  fires an event to the page's
 *   subscribers
 * @property {() => number} now  the current time in whole seconds
 */

/**
 * @param {object} parts
 * @returns {Context}
 */
export function createContext({ storage, session, libs, relays, publish, query, resolve, gatewayGet, emit }) {
  return {
    storage,
    identity: () => session.identity,
    libs,
    relays: [...relays],
    publish,
    query,
    resolve,
    gatewayGet,
    emit,
    now: nowSeconds,
  };
}
