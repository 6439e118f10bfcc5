// NIP-17 inbox relays (kind 10050): where a person wants private messages delivered. The user's own
// list is published from the relays in use; a peer's is looked up before a message or a call signal
// goes out, and remembered for a while.
import { boundedMap } from '../core/bounded.js';
import { dialableRelays } from './urls.js';
import { newestByAuthor, ownListPublisher, queryRelays } from './replaceable.js';

export const KIND_DM_RELAYS = 10050;
const FOUND_TTL_MS = 15 * 60000;
// A peer with no list is asked again sooner: they may publish one any time.
const NONE_TTL_MS = 2 * 60000;
const PEERS_KEPT = 300;

/** The relays an inbox-relay event names (its "relay" tags), under the rule for peers' relays. */
export function relaysOf(event, max) {
  const tags = Array.isArray(event?.tags) ? event.tags : [];
  return dialableRelays(
    tags.filter((t) => Array.isArray(t) && t[0] === 'relay').map((t) => t[1]),
    max,
  );
}

const sameSet = (a, b) => a.length === b.length && a.every((u) => b.includes(u));

export function createDmRelays({ clock = () => Date.now() } = {}) {
  const cache = boundedMap(PEERS_KEPT); // peer -> { relays, at }
  const asking = new Map(); // peer -> promise of the relays
  const publishList = ownListPublisher({
    kind: KIND_DM_RELAYS,
    tag: 'relay',
    prefix: 'dm-',
    entriesOf: (event) => relaysOf(event, Infinity),
    same: sameSet,
  });

  function fresh(hit) {
    const ttl = hit.relays.length ? FOUND_TTL_MS : NONE_TTL_MS;
    return clock() - hit.at < ttl;
  }

  function ask(ctx, peer, hints) {
    if (asking.has(peer)) return asking.get(peer);
    const job = newestByAuthor(ctx, {
      kind: KIND_DM_RELAYS,
      authors: [peer],
      relays: [...ctx.relays, ...hints],
      prefix: 'dm-',
    })
      .then((found) => {
        const event = found.get(peer);
        const held = cache.get(peer);
        // A refresh that finds nothing (relays silent, or slower than their limits) keeps a list
        // found before rather than forgetting where the peer reads.
        const relays = event || !held?.relays.length ? relaysOf(event) : held.relays;
        cache.set(peer, { relays, at: clock() });
        return relays;
      })
      .catch(() => cache.get(peer)?.relays ?? [])
      .finally(() => asking.delete(peer));
    asking.set(peer, job);
    return job;
  }

  return {
    /**
     * A peer's inbox relays (empty when they publish none), asked of the user's relays and the
     * peer's known ones, and kept per peer (15 minutes when found, 2 when not). `held`: the list
     * known now, possibly old (null when none was ever found); `current`: the newest answer, at once
     * when the kept one is fresh, else once the look-up (started now, in the background) ends.
     */
    lookUp(ctx, peer, hints) {
      const hit = cache.get(peer);
      if (hit && fresh(hit)) return { held: hit.relays, current: Promise.resolve(hit.relays) };
      return { held: hit ? hit.relays : null, current: ask(ctx, peer, hints) };
    },

    /**
     * Publishes the user's inbox-relay list when the newest one found differs from the relays in
     * use, also where the old list was, so that whoever reads it there learns of the change. A
     * device with no list of its own takes a published list instead (set up on another client),
     * rather than overwriting it; `adopt` stores it and answers whether it did.
     */
    publishOwn(ctx, { adopt = null } = {}) {
      return publishList(ctx, {
        entries: () => ctx.relays,
        adopt: adopt && ((listed) => !sameSet(listed, ctx.relays) && adopt(listed)),
        alsoTo: (listed) => listed,
      });
    },

    clear: () => cache.clear(),
  };
}

/**
 * Publishes a gift wrap to a peer: at once to the relays known for them (`known`) and to the inbox
 * relays kept for them, and to the inbox relays their newest kind 10050 names as soon as the look-up
 * gives them. The answer waits for the look-up at most `waitMs`; a look-up that ends later still
 * delivers the wrap to the inbox relays it names that were not tried, and `onLate` is told how that
 * went. Answers the acceptances over the distinct relays tried so far and `inbox`: "reached" (an
 * inbox relay took it), "missed" (none of them did), "none" (the peer publishes no inbox relays:
 * NIP-17 takes that as not reading private messages anywhere in particular, so the wrap is only
 * where the known relays are), or "pending" (the look-up goes on; `onLate` gets the outcome).
 */
export async function deliver(ctx, dmRelays, { wrap, peer, known, waitMs, onLate = null }) {
  const tried = new Set();
  const sends = [];
  const publishNew = (urls) => {
    const extra = queryRelays(urls, Infinity).filter((u) => !tried.has(u));
    for (const u of extra) tried.add(u);
    if (extra.length) sends.push(ctx.publish(wrap, extra));
  };
  publishNew(known);
  const { held, current } = dmRelays.lookUp(ctx, peer, known);
  if (held) publishNew(held);
  let timer;
  const LATE = {};
  const inTime = await Promise.race([current, new Promise((resolve) => (timer = setTimeout(() => resolve(LATE), waitMs)))]);
  clearTimeout(timer);
  if (inTime !== LATE) {
    publishNew(inTime);
    return outcome(await Promise.all(sends), inTime);
  }
  const sentSoFar = [...sends];
  current
    .then(async (inbox) => {
      publishNew(inbox);
      const late = outcome(await Promise.all(sends), inbox);
      onLate?.(late);
    })
    .catch(() => {});
  return { ...outcome(await Promise.all(sentSoFar), held ?? []), inbox: 'pending' };
}

// The sum of a delivery's publishes, and whether one of the peer's inbox relays took the wrap.
function outcome(results, inbox) {
  const took = results.flatMap((r) => r.took ?? []);
  const refused = Object.assign({}, ...results.map((r) => r.refused ?? {}));
  return {
    accepted: results.reduce((n, r) => n + r.accepted, 0),
    total: results.reduce((n, r) => n + r.total, 0),
    took,
    refused,
    inbox: !inbox.length ? 'none' : inbox.some((u) => took.includes(u)) ? 'reached' : 'missed',
  };
}
