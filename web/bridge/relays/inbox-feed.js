// The inbox subscription on each of the user's relays, and its catch-up.
//
// The feed speaks to a relay only through the link the pool hands it (`opened(link)`, until
// `closed(link)`): `link.subscribe` for its requests, whose frames come back to the feed's
// handlers, and `link.send` for their "CLOSE". It keeps no catch-up times of its own: it asks for
// the last one (`lastCatchUp`) and reports a completed catch-up (`onCaughtUp`) to whoever keeps
// them. Page thread only; a relay that drops mid-way leaves its catch-up incomplete, and the next
// connection starts it afresh.
//
// The look-back is at least 7 days, and reaches further back when this identity's last complete
// catch-up on that relay is older: from that time minus the 2-day back-dating range. Relays cap
// how many stored events one request returns (newest first), so while a relay's stored answer
// brings new gift wraps, the older part of the range is asked for on the same socket with `until`
// set to the oldest time received, until the look-back is covered. A catch-up that completes
// reports the time its subscription was sent as that relay's catch-up time for the identity, but
// only once every wrap received so far has been opened and its message committed: while storage
// refuses writes the time is not recorded, so the next catch-up asks for the unsaved messages again.
//
// Pages side by side: a relay far away costs a round trip per page, so the part of the range still
// to read is asked for in up to `catchUpPages` pages at once (subscriptions.js), each under its own
// subscription id and each on a time range of its own. A page that came back full leaves the part
// of its range below its oldest wrap; when pages are free, that part is cut into pieces from the
// top, each as wide as the page just read covered (wraps are about as dense next to it), the last
// piece taking the rest. Each piece then pages down alone, and is cut again as pages come free.
// Ranges do not overlap, so one wrap is asked for once; a relay that lies about its times only
// makes the catch-up ask more.
//
// Back-pressure: a page is asked for only once the unwrap path has room for it. A wrap the path did
// not take up (every place taken: a flood, or relays sending faster than wraps open) is asked for
// again by its id once paging back is done and there is room, on the same socket, a bounded number
// of ids per request; the catch-up time is recorded only after every refused wrap was taken up. A
// wrap refused after the catch-up completed (a live one) is asked for again in the same way. Should
// more ids be refused than are kept, the catch-up time is not recorded, so the next catch-up asks
// for their times again.
//
// One relay catches up first. The inbox subscriptions of the others go out once its catch-up is
// complete and every wrap it brought is opened, or FOLLOW_WAIT_MS after they opened, whichever
// comes first: the user's relays mostly hold the same wraps, and asking all of them at once only
// brings every wrap several times over while the first copies are still being opened (the copies
// cost the page and the relays time the opening needs). What a later relay brings that the first
// did not have is opened as it comes.
import { GiftWrap } from 'nostr-tools/kinds';
import { boundedSet } from '../core/bounded.js';
import { TWO_DAYS_S } from '../protocol/giftwrap.js';
import { catchUpPages } from './subscriptions.js';

const SUB_ID = 'kestro-inbox';
const PAGE_ID = 'kestro-inbox-page';
// The subscription id of catch-up page slot `slot` (0 first).
const pageId = (slot) => (slot === 0 ? PAGE_ID : `${PAGE_ID}-${slot + 1}`);
const WEEK_S = 604800;
// Ids told apart while paging one catch-up; one forgotten only counts as new once more.
const SEEN_IDS = 50000;
// Refused wraps kept to ask for again by id, and ids asked for in one request (well within the
// result and message length limits relays publish).
const REFUSED_IDS = 100000;
const IDS_PER_REQUEST = 200;
export const FOLLOW_WAIT_MS = 3000;

/**
 * @param {object} deps
 * @param {{identity: {pkHex: string}|null}} deps.session  the signed-in identity
 * @param {() => number} deps.now  seconds since the epoch
 * @param {(pk: string, url: string) => number|undefined} deps.lastCatchUp  the time of the
 *   identity's last complete catch-up on the relay
 * @param {(pk: string, url: string, at: number) => void} deps.onCaughtUp  a catch-up on the relay
 *   completed with every message stored: everything up to `at` is in
 * @param {(pk: string) => Promise<boolean>} deps.settle  resolves once the wraps received so far
 *   are handled, with whether all their messages are stored
 * @param {() => void} [deps.beforeCatchUp]  called as a catch-up starts
 * @param {(ev: object) => boolean} [deps.taken]  whether the unwrap path took up a wrap just received
 * @param {() => Promise<void>|null} [deps.untilRoom]  null while the unwrap path has room for a
 *   page of wraps, else a promise resolved once it has
 *
 * A link handed to `opened` and `closed` has `url`, `limits` (the relay's published limits or
 * null), `send(frame)` and `subscribe(id, filter, {event, eose, closed})` (link.js).
 */
export function createInboxFeed({
  session,
  now,
  lastCatchUp,
  onCaughtUp,
  settle = async () => true,
  beforeCatchUp = () => {},
  taken = () => true,
  untilRoom = () => null,
}) {
  const states = new Map(); // pool record -> catch-up state
  let leader = null; // the record whose catch-up goes first
  const following = new Map(); // record -> the timer that starts its catch-up anyway

  // A request of the feed: its frames, also those the relay sent before it read the request's
  // "CLOSE", come back to the handlers below.
  function request(record, id, filter) {
    record.subscribe(id, filter, {
      event: (ev) => onEvent(record, id, ev),
      eose: () => onEose(record, id),
      closed: () => onClosed(record, id),
    });
  }

  function filterFor(pk, since, until) {
    const filter = { kinds: [GiftWrap], '#p': [pk], since };
    if (until !== undefined) filter.until = until;
    return filter;
  }

  const idsFilter = (pk, ids) => ({ ids, kinds: [GiftWrap], '#p': [pk] });

  // What one request of the catch-up asks for, and what its answer brought. `hi` undefined: up to
  // now (the inbox subscription itself).
  const newPage = (lo, hi, byIds = false) => ({ lo, hi, byIds, count: 0, fresh: 0, oldest: Infinity });

  // Ends the catch-up's page requests on the relay.
  function closePages(record, state) {
    for (const id of state.pages.keys()) if (id !== SUB_ID) record.send(['CLOSE', id]);
    state.pages.clear();
    state.ranges = [];
  }

  function opened(record) {
    const previous = states.get(record);
    if (previous) closePages(record, previous);
    states.delete(record);
    unfollow(record);
    const me = session.identity;
    if (!me) return;
    const lead = leader !== record ? states.get(leader) : null;
    if (lead && !lead.done && lead.pk === me.pkHex) {
      following.set(
        record,
        setTimeout(() => {
          following.delete(record);
          start(record);
        }, FOLLOW_WAIT_MS),
      );
      return;
    }
    leader = record;
    start(record);
  }

  function unfollow(record) {
    clearTimeout(following.get(record));
    following.delete(record);
  }

  // The first catch-up is complete (or its relay gone): the others start theirs.
  function release(record) {
    if (record !== leader) return;
    leader = null;
    for (const other of [...following.keys()]) {
      unfollow(other);
      start(other);
    }
  }

  function start(record) {
    const me = session.identity;
    if (!me) return;
    beforeCatchUp();
    const t = now();
    let since = t - WEEK_S;
    const last = Number(lastCatchUp(me.pkHex, record.url));
    if (last > 0 && last - TWO_DAYS_S < since) since = last - TWO_DAYS_S;
    states.set(record, {
      pk: me.pkHex,
      sentAt: t,
      done: false,
      seen: boundedSet(SEEN_IDS), // gift-wrap ids received during this catch-up
      pages: new Map([[SUB_ID, newPage(since, undefined)]]), // subscription id -> page being read
      ranges: [], // { lo, hi, width }: time ranges still to read; width: what one page covered nearby
      refused: new Set(), // ids of wraps the unwrap path refused, to ask for again
      overflow: false, // more were refused than kept: the catch-up time stays unrecorded
      pass: 0, // requests for refused wraps sent
      ended: false, // the relay ended the inbox subscription
    });
    request(record, SUB_ID, filterFor(me.pkHex, since));
  }

  // A wrap the unwrap path did not take up: its id is kept to ask for it again, and forgotten
  // among the ids seen so that it counts as new when it comes again.
  function refused(record, state, ev) {
    if (typeof ev.id !== 'string' || session.identity?.pkHex !== state.pk) return;
    state.seen.delete(ev.id);
    if (state.refused.size < REFUSED_IDS) state.refused.add(ev.id);
    else state.overflow = true;
    if (state.done && !state.ended) {
      state.done = false;
      askAgain(record, state);
    }
  }

  // A stored event of a page being read, counted towards the decision to page further back.
  function count(state, id, ev) {
    const page = state.done ? null : state.pages.get(id);
    if (!page) return;
    page.count++;
    if (!state.seen.has(ev.id)) {
      state.seen.add(ev.id);
      page.fresh++;
    }
    const t = Number(ev.created_at);
    if (t < page.oldest) page.oldest = t;
  }

  function onEvent(record, id, ev) {
    const state = states.get(record);
    if (!state || !ev || typeof ev !== 'object') return;
    if (!taken(ev)) {
      count(state, id, ev);
      refused(record, state, ev);
      return;
    }
    count(state, id, ev);
  }

  function onEose(record, id) {
    const state = states.get(record);
    const page = state && !state.done ? state.pages.get(id) : null;
    if (!page) return;
    state.pages.delete(id);
    if (id !== SUB_ID) record.send(['CLOSE', id]);
    pageDone(record, state, page);
  }

  // A relay that refuses paging (or ends the inbox) leaves the catch-up incomplete.
  function onClosed(record, id) {
    const state = states.get(record);
    if (!state || state.done) return;
    if (!state.pages.delete(id) && id !== SUB_ID) return;
    stop(record, state);
  }

  // The catch-up ends incomplete: its time stays unrecorded.
  function stop(record, state) {
    closePages(record, state);
    state.done = state.ended = true;
    release(record);
  }

  function pageDone(record, state, page) {
    if (!page.byIds) {
      const covered = page.count === 0 || page.fresh === 0 || !(page.oldest > page.lo);
      // A page whose oldest time did not move below its bound steps one second past it.
      const hi = page.hi !== undefined && page.oldest >= page.hi ? page.hi - 1 : page.oldest;
      if (!covered && hi >= page.lo) {
        const top = page.hi ?? state.sentAt;
        state.ranges.push({ lo: page.lo, hi, width: Math.max(1, top - page.oldest) });
      }
      fill(record, state);
    }
    if (state.pages.size || state.ranges.length) return;
    if (state.refused.size) {
      askAgain(record, state);
      return;
    }
    state.done = true;
    const pass = state.pass;
    settle(state.pk).then((allStored) => {
      release(record);
      // Not while a later pass asks again for wraps refused meanwhile.
      const whole = !state.refused.size && !state.overflow;
      if (allStored && whole && state.pass === pass && state.done && session.identity?.pkHex === state.pk) {
        onCaughtUp(state.pk, record.url, state.sentAt);
      }
    });
  }

  // Asks for the ranges still to read on the free page slots, the newest first; while slots would
  // stay free, the range with the most pages ahead gives up a page-wide piece from its top.
  function fill(record, state) {
    const free = () => catchUpPages(record.limits) - state.pages.size;
    while (state.ranges.length < free()) {
      const widest = state.ranges.reduce((a, b) => (!a || (b.hi - b.lo) / b.width > (a.hi - a.lo) / a.width ? b : a), null);
      if (!widest || widest.hi - widest.lo + 1 <= widest.width) break;
      state.ranges.push({ lo: widest.hi - widest.width + 1, hi: widest.hi, width: widest.width });
      widest.hi -= widest.width;
    }
    state.ranges.sort((a, b) => b.hi - a.hi);
    while (state.ranges.length && free() > 0) {
      const { lo, hi } = state.ranges.shift();
      ask(record, state, newPage(lo, hi));
    }
  }

  // Asks for refused wraps by id, the next batch of them once there is room.
  function askAgain(record, state) {
    state.pass++;
    ask(record, state, newPage(undefined, undefined, true));
  }

  // Takes a free page slot for `page` and sends its request once the unwrap path has room for it.
  function ask(record, state, page) {
    let slot = 0;
    while (state.pages.has(pageId(slot))) slot++;
    const id = pageId(slot);
    state.pages.set(id, page);
    const go = () => {
      if (!page.byIds) {
        request(record, id, filterFor(state.pk, page.lo, page.hi));
        return;
      }
      // Taken when sent, so that a batch holds the ids refused while waiting for room too.
      const ids = [];
      for (const wrapId of state.refused) {
        ids.push(wrapId);
        state.refused.delete(wrapId);
        if (ids.length === IDS_PER_REQUEST) break;
      }
      request(record, id, idsFilter(state.pk, ids));
    };
    const wait = untilRoom();
    if (!wait) {
      go();
      return;
    }
    wait.then(() => {
      if (states.get(record) !== state || state.pages.get(id) !== page || session.identity?.pkHex !== state.pk) return;
      go();
    });
  }

  return {
    opened,
    closed(record) {
      states.delete(record);
      unfollow(record);
      release(record);
    },
  };
}
