// Name resolution: a key resolves locally; a name asks the gateway for its "np" and "nr" records.
import { decode } from 'nostr-tools/nip19';
import { HEX64, NPUB } from './keys.js';
import { MAX_PEER_RELAYS, isDialable } from './relay-url.js';

const NAME_TIMEOUT_MS = 5000;
const WS_URL = /^wss?:\/\//i;

/** @returns {(text: string) => Promise<import('./context.js').Resolved>} */
export function createResolver({ relays, gatewayGet }) {
  return async function resolve(input) {
    const text = String(input ?? '').trim();
    if (!text) throw new Error('empty recipient');
    if (HEX64.test(text)) return { pkHex: text.toLowerCase(), relays: [...relays], name: null };
    if (NPUB.test(text)) {
      const decoded = decode(text);
      if (decoded.type !== 'npub' || typeof decoded.data !== 'string') throw new Error('bad npub');
      return { pkHex: decoded.data.toLowerCase(), relays: [...relays], name: null };
    }
    const name = canonicalName(text);
    const res = await gatewayGet('/api/name/' + encodeURIComponent(name), NAME_TIMEOUT_MS);
    if (res.status < 200 || res.status > 299) throw new Error(`${name}: no on-chain registration`);
    const body = JSON.parse(await res.text());
    const records = body?.records ?? {};
    const pkHex = parseNp(records.np);
    if (!pkHex) throw new Error(`${name}: no np record on chain (owner hasn't published a Nostr key)`);
    return { pkHex, relays: parseNr(records.nr, relays), name };
  };
}

export function canonicalName(text) {
  const bare = text.replace(/^kestro:/i, '').toLowerCase();
  return bare.includes('.') ? bare : bare + '.x';
}

function parseNp(record) {
  if (record === undefined || record === null) return null;
  const text = String(record).trim();
  if (HEX64.test(text)) return text.toLowerCase();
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

// The owner's relays from their "nr" record: at most eight distinct addresses the bridge may dial,
// in order of first appearance; the own relay list when none is left.
export function parseNr(record, ownRelays) {
  if (typeof record !== 'string' || !record) return [...ownRelays];
  const kept = [];
  for (const piece of record.split(/[\s,]+/)) {
    const url = piece.trim();
    if (kept.length === MAX_PEER_RELAYS) break;
    if (WS_URL.test(url) && isDialable(url) && !kept.includes(url)) kept.push(url);
  }
  return kept.length ? kept : [...ownRelays];
}
