// The relay pool: one link (link.js) per relay, shared by everything the bridge says to it, and
// which relays are held open for how long.
//
// The user's own relays stay open and dial again after a drop with back-off; their links carry the
// inbox subscription, which the inbox feed holds (`feed.opened(link)` and `feed.closed(link)`: the
// link offers it `send` and `subscribe`). Other relays (a peer's inbox relays) are opened when a
// publish or query names them, closed after IDLE_MS without work, and at most MAX_OTHER of them
// are open at once (the least recently used one goes first). A relay that cannot be reached at all
// fails what waits on it at once rather than at its limits; one that drops after it opened keeps
// its publishes and queries for the next connection (publishes.js, queries.js).
//
// A socket can look open long after its connection died: after the machine slept, or when the
// network went away without a reset, nothing ever reaches the close handler and messages simply
// stop. So the pool dials every link again when the network comes back or the page resumes from
// sleep (seen as a watch tick far later than due), and asks a link that has said nothing for
// SILENT_MS the link's probe question.
//
// Frames a relay sends are taken in turn by: the answer to an authentication challenge (auth.js;
// only the user's own relays are answered), the publishes, the queries, the link's subscriptions.
// A gift wrap none of the queries asked for is handed to `onGiftWrap` only from the user's own
// relays: any other relay (a peer's inbox relay) could push wraps by the thousand.
//
// Page thread only. Nothing here rejects: every publish and query ends with an outcome.
import { GiftWrap } from 'nostr-tools/kinds';
import { boundedSet } from '../core/bounded.js';
import { nextTask } from '../core/next-task.js';
import { createAuth } from './auth.js';
import { createLink } from './link.js';
import { createPublishes } from './publishes.js';
import { createQueries } from './queries.js';
import { refusal } from './refusal.js';
import { fetchRelayLimits } from './relay-info.js';
import { isPeerRelay } from './urls.js';

export { PROBE_MS } from './link.js';
export { CONNECT_MS, MAX_WAIT_MS, PACE_ROUNDS } from './pace.js';
export { RATE_LIMIT_MS } from './queries.js';

export const WATCH_MS = 30000;
export const SILENT_MS = 3 * 60000;
// A watch tick later than this past its time means the page was suspended (hidden pages may run
// their timers up to a minute late, which is no sleep).
export const SLEPT_MS = 2 * 60000;
// Relays outside the user's list: how long one stays open without work, and how many at once.
export const IDLE_MS = 60000;
export const MAX_OTHER = 16;

/**
 * @param {object} deps
 * @param {{opened: Function, closed: Function}} deps.feed  the inbox feed, told of each own relay's
 *   link as it opens and as its socket goes
 * @param {(ev: object, url: string) => void} deps.onGiftWrap  a gift wrap from an own relay that no
 *   query asked for
 * @param {() => void} deps.onChange  an own relay's state changed
 * @param {(url: string, challenge: string) => Promise<object|null>} [deps.signAuth]  the signed
 *   answer to an own relay's authentication challenge, or null (signed out)
 * @param {(url: string) => Promise<object|null>} [deps.relayLimits]  the limits a relay publishes
 */
export function createRelayPool({
  feed,
  onGiftWrap,
  onChange,
  events = globalThis,
  signAuth = async () => null,
  relayLimits = fetchRelayLimits,
}) {
  const pool = new Map(); // url -> record, own relays and others
  const removed = boundedSet(MAX_OTHER); // relays the user took out of the list
  let watch = null;
  let lastTick = 0;

  // A relay's record: its link, and the work and authentication on it.
  function newRecord(url, own) {
    const record = { url, usedAt: Date.now(), idleTimer: null, limitsAsked: false };
    const link = createLink({
      url,
      own,
      owner: {
        // The relay's document is asked for in a task of its own: the sockets open first.
        dialing: () => nextTask().then(() => askLimits(record)),
        opened: () => opened(record),
        frame: (frame) => route(record, frame),
        socketGone: () => {
          record.auth.closed();
          if (link.own) feed.closed(link);
        },
        lost: (wasOpen) => {
          if (link.own) onChange();
          // Never reached: what waits for this relay ends now. Dropped after opening: it waits for
          // the next connection.
          if (!wasOpen) failPending(record);
          if (link.own || busy(record)) link.retryLater();
          else drop(record);
        },
        unreachable: () => {
          failPending(record);
          if (link.own) link.retryLater();
          else drop(record);
        },
        redialing: (wasOpen) => {
          if (wasOpen && link.own) onChange();
        },
      },
    });
    // Only the user's own relays are answered, and only once they have sent a challenge: a refusal
    // without one ends what it refused at once.
    const mayAuthenticate = () => link.own && record.auth.challengedNow();
    const onEnded = () => settle(record);
    record.link = link;
    record.auth = createAuth({ url, signAuth, send: link.send });
    record.publishes = createPublishes({ link, auth: record.auth, mayAuthenticate, onEnded });
    record.queries = createQueries({ link, auth: record.auth, mayAuthenticate, onEnded });
    return record;
  }

  function opened(record) {
    const { link } = record;
    record.auth.opened();
    if (link.own) onChange();
    record.publishes.opened();
    record.queries.opened();
    if (link.own) feed.opened(link);
  }

  // A relay's document is fetched from its host: for a relay outside the user's list only under
  // the rule its address passed to be dialled.
  function askLimits(record) {
    if (record.limitsAsked) return;
    record.limitsAsked = true;
    if (!record.link.own && !isPeerRelay(record.url)) return;
    relayLimits(record.url)
      .then((limits) => {
        record.link.limits = limits;
        record.queries.limitsKnown();
      })
      .catch(() => {});
  }

  function route(record, frame) {
    const { link, auth } = record;
    const [type, key] = frame;
    if (type === 'AUTH') {
      if (link.own && typeof key === 'string') auth.challenged(key);
      return;
    }
    if (auth.verdict(frame) || record.publishes.answer(frame) || record.queries.answer(frame)) return;
    const ev = frame[2];
    if (link.own && type === 'EVENT' && ev && typeof ev === 'object' && ev.kind === GiftWrap) onGiftWrap(ev, record.url);
    if (type === 'CLOSED' && link.own && refusal(frame[2]) === 'auth-required') {
      // The inbox subscription is asked for again once the relay knows who is asking.
      auth.hold((ok) => {
        if (ok) feed.opened(link);
      });
    }
    if (link.own) link.deliver(frame);
  }

  // --- the record's life ---

  function busy(record) {
    return record.publishes.size() > 0 || record.queries.size() > 0;
  }

  // Fails every publish and ends every query waiting on this relay.
  function failPending(record) {
    record.publishes.failAll('could not connect');
    record.queries.endAll();
  }

  // A relay outside the user's list with nothing left to do closes after a while; one the user
  // has just removed from the list closes as soon as what was still meant for it is done.
  function settle(record) {
    if (record.link.own || busy(record) || pool.get(record.url) !== record) return;
    clearTimeout(record.idleTimer);
    record.idleTimer = setTimeout(
      () => {
        if (!record.link.own && !busy(record) && pool.get(record.url) === record) drop(record);
      },
      removed.has(record.url) ? 0 : IDLE_MS,
    );
  }

  // The record for `url`, opened if need be; a relay in its back-off wait is tried again now.
  function recordFor(url) {
    let record = pool.get(url);
    if (!record) {
      makeRoomForOther();
      record = newRecord(url, false);
      pool.set(url, record);
      record.link.connect();
    } else if (record.link.waiting()) {
      record.link.connect();
    }
    record.usedAt = Date.now();
    clearTimeout(record.idleTimer);
    record.idleTimer = null;
    return record;
  }

  function makeRoomForOther() {
    const others = [...pool.values()].filter((r) => !r.link.own);
    if (others.length < MAX_OTHER) return;
    // The least recently used one without work goes first; if all have work, the least recently used.
    others.sort((a, b) => Number(busy(a)) - Number(busy(b)) || a.usedAt - b.usedAt);
    drop(others[0]);
  }

  function drop(record) {
    if (pool.get(record.url) === record) pool.delete(record.url);
    clearTimeout(record.idleTimer);
    record.link.close();
    failPending(record);
  }

  // A relay the user added while it was open for a peer becomes one of the user's.
  function promote(record) {
    record.link.own = true;
    clearTimeout(record.idleTimer);
    record.idleTimer = null;
    if (record.link.connected) {
      onChange();
      feed.opened(record.link);
    }
  }

  // --- the watch ---

  function tick() {
    const t = Date.now();
    const slept = t - lastTick > WATCH_MS + SLEPT_MS;
    lastTick = t;
    for (const record of [...pool.values()]) {
      const { link } = record;
      if (!link.own) continue;
      if (slept) link.reconnectNow();
      else if (link.connected && t - link.heardAt >= SILENT_MS) link.probe();
    }
  }

  function wake() {
    for (const record of [...pool.values()]) {
      if (record.link.own || busy(record)) record.link.reconnectNow();
      else drop(record);
    }
    lastTick = Date.now();
  }

  function startWatch() {
    if (watch) return;
    lastTick = Date.now();
    watch = setInterval(tick, WATCH_MS);
  }

  function stopWatch() {
    clearInterval(watch);
    watch = null;
  }

  events?.addEventListener?.('online', wake);
  // Page lifecycle: a page frozen while the machine slept is resumed.
  globalThis.document?.addEventListener?.('resume', wake);

  const own = () => [...pool.values()].filter((r) => r.link.own);

  return {
    open(urls) {
      const fresh = [];
      for (const url of urls) {
        removed.delete(url);
        const held = pool.get(url);
        if (held) {
          if (!held.link.own) promote(held);
          continue;
        }
        const record = newRecord(url, true);
        pool.set(url, record);
        fresh.push(record);
      }
      // One socket is made per task: making one holds the page for milliseconds on a busy machine,
      // and a sign-in opens several at once. A relay dropped or opened otherwise meanwhile is left.
      if (fresh.length) fresh[0].link.connect();
      if (fresh.length > 1) {
        (async () => {
          for (const record of fresh.slice(1)) {
            await nextTask();
            if (!record.link.hasSocket()) record.link.connect();
          }
        })();
      }
      if (own().length) startWatch();
    },

    // Makes the pool hold exactly these relays as the user's: sockets to new ones open, removed
    // ones close and never reconnect, the others are left as they are.
    follow(urls) {
      const wanted = new Set(urls);
      let dropped = false;
      for (const record of own()) {
        if (wanted.has(record.url)) continue;
        removed.add(record.url);
        drop(record);
        dropped = true;
      }
      if (!urls.length && !own().length) stopWatch();
      this.open(urls);
      if (dropped) onChange();
    },

    close() {
      stopWatch();
      for (const record of [...pool.values()]) drop(record);
    },

    // Sends the inbox subscription again on every open socket (the signed-in identity changed).
    resubscribe() {
      for (const record of own()) if (record.link.connected) feed.opened(record.link);
    },

    /**
     * Publishes one event to one relay over its shared socket; resolves {accepted: true} exactly
     * when the relay answers ["OK", id, true], else {accepted: false, reason} (publishes.js).
     */
    publish(url, event, timeoutMs) {
      return recordFor(url).publishes.add(event, timeoutMs);
    },

    /**
     * Asks one relay for stored events under a subscription of its own; resolves at its "EOSE",
     * a "CLOSED", after `timeoutMs`, or when the relay cannot be reached (queries.js). A relay that
     * answered "rate-limited:" a moment ago is not asked.
     */
    query(url, filter, opts) {
      const held = pool.get(url);
      if (held?.queries.limited()) return Promise.resolve();
      return recordFor(url).queries.add(filter, opts);
    },

    /** Each own relay with its state: "connected", "connecting" or "failed" (waiting to retry). */
    states() {
      return own().map(({ url, link }) => ({
        url,
        state: link.connected ? 'connected' : link.failed ? 'failed' : 'connecting',
      }));
    },

    counts() {
      const mine = own();
      return { connected: mine.filter((r) => r.link.connected).length, total: mine.length };
    },
  };
}
