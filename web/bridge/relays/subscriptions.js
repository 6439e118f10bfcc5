// How the subscriptions one connection may hold are shared out. A relay states its limit in its
// information document; one that states none is held to DEFAULT_MAX_SUBS: relays commonly allow 10
// to 20, and some past their limit drop the oldest subscription without a word, which is the
// inbox. One subscription is kept free for the liveness probe. On an own relay the inbox feed holds
// the inbox and up to CATCH_UP_PAGES catch-up pages asked for side by side, as long as QUERIES_MIN
// stay for queries; queries take what is left.

const DEFAULT_MAX_SUBS = 10;
const PROBE_SUBS = 1;
const INBOX_SUBS = 1;
const CATCH_UP_PAGES = 3;
const QUERIES_MIN = 2;

const maxOf = (limits) => limits?.maxSubscriptions || DEFAULT_MAX_SUBS;

/** Catch-up pages the inbox feed may ask for at once on an own relay with these limits (at least 1). */
export function catchUpPages(limits) {
  return Math.max(1, Math.min(CATCH_UP_PAGES, maxOf(limits) - PROBE_SUBS - INBOX_SUBS - QUERIES_MIN));
}

/** Queries that may be open at once on a relay with these limits (at least 1). */
export function querySubs(limits, own) {
  return Math.max(1, maxOf(limits) - PROBE_SUBS - (own ? INBOX_SUBS + catchUpPages(limits) : 0));
}
