// Reading replaceable events (profiles, relay lists) from relays: each author's newest one. A relay
// may answer with anything, so only events that verify, of the asked kind and signed by an asked
// author count; of those the newest wins (the lower id on a tie, as relays replace them).
import { isDialable } from './urls.js';
import { nextTask } from '../core/next-task.js';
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

/**
 * The publisher of one of the user's own lists (a replaceable event of `kind` whose `tag` tags name
 * its entries): it signs and publishes the list in use to the user's relays unless the newest one
 * found there already names the same entries. One publish at a time (sign-in and an edit may
 * overlap), each dated after the one found and the last one published from here, so relays keep
 * the newest. The look-up, the signing and the publishing each take a task of their own: at
 * sign-in the page has much else to do.
 * @param {{kind: number, tag: string, prefix: string, entriesOf: (event: object) => string[],
 *   same: (a: string[], b: string[]) => boolean}} list
 * @returns {(ctx: object, how: {entries: (me: object) => string[],
 *   adopt?: ((listed: string[], me: object) => boolean) | null,
 *   alsoTo?: (listed: string[]) => string[]}) => Promise<void>}  `entries`: the list in use;
 *   `adopt`: given the published entries (when there are any), takes them up instead and answers
 *   whether it did (a device with no list of its own); `alsoTo`: relays beyond the user's to
 *   publish to
 */
export function ownListPublisher({ kind, tag, prefix, entriesOf, same }) {
  const lastPublished = new Map(); // own pkHex -> created_at of the list last published
  let publishing = Promise.resolve();

  async function publish(ctx, { entries, adopt = null, alsoTo = () => [] }) {
    await nextTask();
    const me = ctx.identity();
    if (!me) return;
    const found = await newestByAuthor(ctx, { kind, authors: [me.pkHex], relays: ctx.relays, prefix });
    const published = found.get(me.pkHex);
    const listed = published ? entriesOf(published) : [];
    if (ctx.identity() !== me) return;
    if (adopt && listed.length && adopt(listed, me)) return;
    const mine = entries(me);
    if (published && same(listed, mine)) return;
    await nextTask();
    if (ctx.identity() !== me) return;
    const nostr = await ctx.libs.nostr();
    const event = nostr.finalizeEvent(
      {
        kind,
        created_at: Math.max(ctx.now(), (published?.created_at ?? 0) + 1, (lastPublished.get(me.pkHex) ?? 0) + 1),
        tags: mine.map((entry) => [tag, entry]),
        content: '',
      },
      me.sk,
    );
    lastPublished.set(me.pkHex, event.created_at);
    await nextTask();
    if (ctx.identity() !== me) return;
    await ctx.publish(event, queryRelays([...ctx.relays, ...alsoTo(listed)]));
  }

  return (ctx, how) => {
    const run = () => publish(ctx, how);
    publishing = publishing.then(run, run);
    return publishing;
  };
}
