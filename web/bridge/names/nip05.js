// NIP-05 identifiers (name@domain): the domain's /.well-known/nostr.json names the key and may
// name relays. The domain's own host answers, so its failures name that host.
import { hex64 } from '../core/keys.js';
import { AnswerTooLarge, ServiceUnreachable, timedGet } from '../core/http.js';
import { peerRelayList } from '../relays/urls.js';
import { isReachableUrl } from '../../shared/public-address.js';

export const NIP05_TIMEOUT_MS = 5000;
// A nostr.json names keys and relays: far less than this. A longer answer is not read to its end.
export const NIP05_MAX_BYTES = 64 * 1024;

// The local part is what NIP-05 allows; the domain is a DNS name, with a port only as a host gives
// one. Both compare in lower case.
const IDENTIFIER = /^([a-z0-9._-]+)@([a-z0-9-]+(?:\.[a-z0-9-]+)+(?::\d{1,5})?)$/;
const LOOPBACK = /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}(:\d{1,5})?$/;

/** @returns {{id: string, name: string, domain: string}|null} */
export function parseIdentifier(text) {
  const id = String(text ?? '').trim().toLowerCase();
  const m = IDENTIFIER.exec(id);
  return m ? { id, name: m[1], domain: m[2] } : null;
}

/**
 * Where an identifier is looked up: always HTTPS, except that a build that allows it (the test
 * builds, whose services all run on this machine) asks a loopback host over plain HTTP.
 */
export function lookupUrl({ name, domain }, { loopbackHttp = false } = {}) {
  const scheme = loopbackHttp && LOOPBACK.test(domain) ? 'http' : 'https';
  return `${scheme}://${domain}/.well-known/nostr.json?name=${encodeURIComponent(name)}`;
}

/**
 * @param {{get?: typeof timedGet, loopbackHttp?: boolean}} options  (`get` reads at most
 *   NIP05_MAX_BYTES of an answer)
 * @returns {(ident: {id: string, name: string, domain: string}, ownRelays: string[]) =>
 *   Promise<import('../core/context.js').Resolved>}
 */
export function createNip05Lookup({ get = timedGet, loopbackHttp = false } = {}) {
  return async function lookUp(ident, ownRelays) {
    const { id, name, domain } = ident;
    const badAnswer = () => new Error(`${id}: ${domain} gave a bad answer`);
    const url = lookupUrl(ident, { loopbackHttp });
    // Someone else's identifier must not make the device ask a host of its own network.
    if (!isReachableUrl(url, { loopback: loopbackHttp })) throw new Error(`${id}: ${domain} is not a public address`);
    let res;
    try {
      // Redirects are not followed (NIP-05 asks fetchers to ignore them); no cookies go along.
      res = await get(url, NIP05_TIMEOUT_MS, { redirect: 'manual', credentials: 'omit' }, { maxBytes: NIP05_MAX_BYTES });
    } catch (e) {
      if (e instanceof AnswerTooLarge) throw badAnswer();
      if (!(e instanceof ServiceUnreachable)) throw e;
      throw new Error(e.timedOut ? `${id}: ${domain} did not answer in time` : `${id}: ${domain} could not be reached`);
    }
    if (res.status === 404) throw new Error(`${id}: no such name at ${domain}`);
    if (res.status < 200 || res.status > 299) throw badAnswer();
    let body;
    try {
      body = await res.json();
    } catch {
      throw badAnswer();
    }
    if (!body || typeof body !== 'object' || !body.names || typeof body.names !== 'object') throw badAnswer();
    if (!Object.hasOwn(body.names, name)) throw new Error(`${id}: no such name at ${domain}`);
    const key = body.names[name];
    const pkHex = hex64(key);
    if (!pkHex) throw badAnswer();
    const listed = body.relays && typeof body.relays === 'object' ? (body.relays[key] ?? body.relays[pkHex]) : null;
    return { pkHex, relays: peerRelayList(listed, ownRelays), name: id };
  };
}
