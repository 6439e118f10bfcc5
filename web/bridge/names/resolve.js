// Name resolution: a key resolves locally (an nprofile with the relays it names); a name@domain
// identifier asks that domain (NIP-05); any other name asks the gateway for its "np" and "nr"
// records.
import { decode } from 'nostr-tools/nip19';
import { NPROFILE, NPUB, hex64 } from '../core/keys.js';
import { createNip05Lookup, parseIdentifier } from './nip05.js';
import { peerRelayList } from '../relays/urls.js';

const NAME_TIMEOUT_MS = 5000;

/**
 * @param {object} parts
 * @param {(path: string, timeoutMs: number) => Promise<{status: number, text: () => Promise<string>}>} parts.gatewayGet
 * @param {boolean} [parts.nip05LoopbackHttp]  test builds: look identifiers on loopback hosts up over HTTP
 * @returns {(text: string, relays: string[]) => Promise<import('../core/context.js').Resolved>}  `relays`
 *   is the own relay list, the answer's relays for a peer who names none
 */
export function createResolver({ gatewayGet, nip05LoopbackHttp = false }) {
  const nip05 = createNip05Lookup({ loopbackHttp: nip05LoopbackHttp });
  return async function resolve(input, relays) {
    const text = String(input ?? '').trim();
    if (!text) throw new Error('empty recipient');
    const hex = hex64(text);
    if (hex) return { pkHex: hex, relays: [...relays], name: null };
    if (NPUB.test(text)) {
      const decoded = decode(text);
      if (decoded.type !== 'npub' || typeof decoded.data !== 'string') throw new Error('bad npub');
      return { pkHex: decoded.data.toLowerCase(), relays: [...relays], name: null };
    }
    if (NPROFILE.test(text)) return fromNprofile(text, relays);
    const ident = parseIdentifier(text);
    if (ident) return nip05(ident, relays);
    const name = canonicalName(text);
    let res;
    let body;
    try {
      res = await gatewayGet('/api/name/' + encodeURIComponent(name), NAME_TIMEOUT_MS);
      body = await res.text();
    } catch (e) {
      throw new Error(`${name}: ${e?.message ?? e}`);
    }
    // A server-side failure says nothing about the name: reporting it as unregistered would send
    // the user off to check a name that may well exist.
    if (res.status >= 500) throw new Error(`${name}: the name service failed (error ${res.status}); try again later`);
    if (res.status < 200 || res.status > 299) throw new Error(`${name}: no on-chain registration`);
    const records = JSON.parse(body)?.records ?? {};
    const pkHex = parseNp(records.np);
    if (!pkHex) throw new Error(`${name}: no np record on chain (owner hasn't published a Nostr key)`);
    return { pkHex, relays: parseNr(records.nr, relays), name };
  };
}

export function canonicalName(text) {
  const bare = text.replace(/^kestro:/i, '').toLowerCase();
  return bare.includes('.') ? bare : bare + '.x';
}

// An nprofile carries the key and, from whoever shared it, relays: kept under the same rules as
// a gateway's relay record.
function fromNprofile(text, ownRelays) {
  let decoded;
  try {
    decoded = decode(text);
  } catch {
    throw new Error('bad nprofile');
  }
  const pubkey = decoded.type === 'nprofile' ? decoded.data?.pubkey : null;
  const pkHex = hex64(pubkey);
  if (!pkHex) throw new Error('bad nprofile');
  return { pkHex, relays: peerRelayList(decoded.data.relays, ownRelays), name: null };
}

function parseNp(record) {
  if (record === undefined || record === null) return null;
  const text = String(record).trim();
  const hex = hex64(text);
  if (hex) return hex;
  if (NPUB.test(text)) {
    try {
      const decoded = decode(text);
      if (decoded.type === 'npub' && typeof decoded.data === 'string') return decoded.data.toLowerCase();
    } catch {
      return null;
    }
  }
  return null;
}

// The owner's relays from their "nr" record: split at runs of commas and white space.
export function parseNr(record, ownRelays) {
  if (typeof record !== 'string' || !record) return [...ownRelays];
  return peerRelayList(record.split(/[\s,]+/), ownRelays);
}
