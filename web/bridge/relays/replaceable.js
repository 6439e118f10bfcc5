// Reading replaceable events (profiles, relay lists) from relays: each author's newest one. A relay
// may answer with anything, so only events that verify, of the asked kind and signed by an asked
// author count; of those the newest wins (the lower id on a tie, as relays replace them).
import { isDialable } from './urls.js';
import { datedTooFarAhead } from '../protocol/dated-ahead.js';

// Relays asked at once by one look-up, whatever the hints add up to.
const MAX_QUERY_RELAYS = 16;

/** The distinct addresses the bridge may dial, in order, at most `max`. */
export function queryRelays(urls, max = MAX_QUERY_RELAYS) {
  return [...new Set(urls.filter((u) => typeof u === 'string' && isDialable(u)))].slice(0, max);
}

/**
 * @param {import('../core/context.js').Context} ctx
 * @param {{kind: number, authors: string[], relays: string[], prefix: string, timeoutMs?: number}} ask
 * @returns {Promise<Map<string, object>>}  author -> newest event
 */
export async function newestByAuthor(ctx, { kind, authors, relays, prefix, timeoutMs }) {
  const newest = new Map();
  if (!authors.length) return newest;
  const nostr = await ctx.libs.nostr();
  const wanted = new Set(authors);
  const seen = new Set();
  await ctx.query(queryRelays(relays), { kinds: [kind], authors }, {
    prefix,
    timeoutMs,
    onEvent(ev) {
      if (ev.kind !== kind || !wanted.has(ev.pubkey) || typeof ev.id !== 'string' || seen.has(ev.id)) return;
      if (!Number.isSafeInteger(ev.created_at) || !Array.isArray(ev.tags) || typeof ev.content !== 'string') return;
      if (datedTooFarAhead(ev.created_at, ctx.now())) return;
      if (!nostr.verifyEvent(ev)) return;
      seen.add(ev.id);
      keepNewest(newest, ev);
    },
  });
  return newest;
}

// Keeps `ev` in `newest` (author -> event) when it is newer than the one held, or as new with the
// lower id, as relays replace them.
function keepNewest(newest, ev) {
  const held = newest.get(ev.pubkey);
  if (!held || ev.created_at > held.created_at || (ev.created_at === held.created_at && ev.id < held.id)) {
    newest.set(ev.pubkey, ev);
  }
}

/**
 * Each author's newest event over several look-ups, each asking its own relays about its own
 * authors: a relay hears only of the authors it is asked about. Same checks as `newestByAuthor`.
 * @param {{relays: string[], authors: string[]}[]} asks
 */
export async function newestByAuthorFrom(ctx, { kind, asks, prefix, timeoutMs }) {
  const found = await Promise.all(asks.map(({ relays, authors }) => newestByAuthor(ctx, { kind, authors, relays, prefix, timeoutMs })));
  const newest = new Map();
  for (const map of found) for (const ev of map.values()) keepNewest(newest, ev);
  return newest;
}
