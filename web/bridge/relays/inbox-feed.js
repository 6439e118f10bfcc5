// The inbox subscription on each pool socket, and its catch-up.
//
// The look-back is at least 7 days, and reaches further back when this identity's last complete
// catch-up on that relay is older: from that time minus the 2-day back-dating range. Relays cap
// how many stored events one request returns (newest first), so while a relay's stored answer
// brings new gift wraps, older pages are asked for on the same socket with `until` set to the
// oldest time received, until the look-back is covered. A catch-up that completes records the time
// its subscription was sent as that relay's catch-up time for the identity, but only once every
// wrap received so far has been opened and its message committed: while storage refuses writes
// the time is not recorded, so the next catch-up asks for the unsaved messages again.
//
// Back-pressure: the next page is asked for only once the unwrap path has room for it. A wrap the
// path did not take up (every place taken: a flood, or relays sending faster than wraps open) is
// asked for again by its id once paging back is done and there is room, on the same socket, a
// bounded number of ids per request; the catch-up time is recorded only after every refused wrap
// was taken up. A wrap refused after the catch-up completed (a live one) is asked for again in the
// same way. Should more ids be refused than are kept, the catch-up time is not recorded, so the
// next catch-up asks for their times again.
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

const SUB_ID = 'kestro-inbox';
const PAGE_ID = 'kestro-inbox-page';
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
 * @param {(pk: string) => Promise<boolean>} deps.settle  resolves once the wraps received so far
 *   are handled, with whether all their messages are stored
 * @param {() => void} [deps.beforeCatchUp]  called as a catch-up starts
 * @param {(ev: object) => boolean} [deps.taken]  whether the unwrap path took up a wrap just received
 * @param {() => Promise<void>|null} [deps.untilRoom]  null while the unwrap path has room for a
 *   page of wraps, else a promise resolved once it has
 */
export function createInboxFeed({
  session,
  store,
  now,
  settle = async () => true,
  beforeCatchUp = () => {},
  taken = () => true,
  untilRoom = () => null,
}) {
  const states = new Map(); // pool record -> catch-up state
  let leader = null; // the record whose catch-up goes first
  const following = new Map(); // record -> the timer that starts its catch-up anyway

  function send(record, frame) {
    try {
      record.ws?.send(JSON.stringify(frame));
    } catch {
      // the close handler takes over
    }
  }

  function filterFor(pk, since, until) {
    const filter = { kinds: [GiftWrap], '#p': [pk], since };
    if (until !== undefined) filter.until = until;
    return filter;
  }

  const idsFilter = (pk, ids) => ({ ids, kinds: [GiftWrap], '#p': [pk] });

  function opened(record) {
    const previous = states.get(record);
    if (previous?.paging) send(record, ['CLOSE', PAGE_ID]);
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
    const last = Number(store.caughtUp(me.pkHex)[record.url]);
    if (last > 0 && last - TWO_DAYS_S < since) since = last - TWO_DAYS_S;
    states.set(record, {
      pk: me.pkHex,
      sentAt: t,
      since,
      until: undefined,
      paging: false,
      done: false,
      seen: boundedSet(SEEN_IDS), // gift-wrap ids received during this catch-up
      count: 0, // stored events in the current page
      fresh: 0, // of them, ids not seen before in this catch-up
      oldest: Infinity,
      lower: since, // the lower bound of the current page
      refused: new Set(), // ids of wraps the unwrap path refused, to ask for again
      overflow: false, // more were refused than kept: the catch-up time stays unrecorded
      byIds: false, // the current page asks for refused wraps by id
      pass: 0, // requests for refused wraps sent
      ended: false, // the relay ended the inbox subscription
    });
    send(record, ['REQ', SUB_ID, filterFor(me.pkHex, since)]);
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

  // A stored event of the current page, counted towards the decision to page further back.
  function count(state, f, ev) {
    if (state.done || f[1] !== (state.paging ? PAGE_ID : SUB_ID)) return;
    state.count++;
    if (!state.seen.has(ev.id)) {
      state.seen.add(ev.id);
      state.fresh++;
    }
    const t = Number(ev.created_at);
    if (t < state.oldest) state.oldest = t;
  }

  function frame(record, f) {
    const state = states.get(record);
    if (!state) return;
    const ev = f[0] === 'EVENT' ? f[2] : null;
    if (ev && typeof ev === 'object' && (f[1] === SUB_ID || f[1] === PAGE_ID) && !taken(ev)) {
      count(state, f, ev);
      refused(record, state, ev);
      return;
    }
    if (state.done) return;
    const current = state.paging ? PAGE_ID : SUB_ID;
    if (f[1] !== current) {
      if (f[0] === 'CLOSED' && f[1] === SUB_ID) {
        state.done = state.ended = true; // the relay ended the inbox
        release(record);
      }
      return;
    }
    if (f[0] === 'EVENT') {
      if (ev && typeof ev === 'object') count(state, f, ev);
    } else if (f[0] === 'EOSE') {
      if (state.paging) send(record, ['CLOSE', PAGE_ID]);
      pageDone(record, state);
    } else if (f[0] === 'CLOSED') {
      state.done = state.ended = true; // a relay that refuses paging leaves the catch-up incomplete
      release(record);
    }
  }

  function pageDone(record, state) {
    const covered = state.byIds || state.count === 0 || state.fresh === 0 || !(state.oldest > state.lower);
    if (covered && state.refused.size) {
      askAgain(record, state);
      return;
    }
    if (covered) {
      state.done = true;
      state.paging = false;
      const pass = state.pass;
      settle(state.pk).then((allStored) => {
        release(record);
        // Not while a later pass asks again for wraps refused meanwhile.
        const whole = !state.refused.size && !state.overflow;
        if (allStored && whole && state.pass === pass && state.done && session.identity?.pkHex === state.pk) {
          store.setCaughtUp(state.pk, record.url, state.sentAt);
        }
      });
      return;
    }
    // A page whose oldest time did not move below the last bound steps one second past it.
    state.until = state.until !== undefined && state.oldest >= state.until ? state.until - 1 : state.oldest;
    nextPage(record, state);
  }

  // Asks for refused wraps by id, the next batch of them once there is room.
  function askAgain(record, state) {
    state.byIds = true;
    state.pass++;
    nextPage(record, state);
  }

  // Asks for the page below state.until, or the next batch of refused ids, once the unwrap path has
  // room for it.
  function nextPage(record, state) {
    state.paging = true;
    Object.assign(state, { count: 0, fresh: 0, oldest: Infinity });
    const ask = () => {
      if (!state.byIds) {
        send(record, ['REQ', PAGE_ID, filterFor(state.pk, state.lower, state.until)]);
        return;
      }
      // Taken when sent, so that a batch holds the ids refused while waiting for room too.
      const ids = [];
      for (const id of state.refused) {
        ids.push(id);
        state.refused.delete(id);
        if (ids.length === IDS_PER_REQUEST) break;
      }
      send(record, ['REQ', PAGE_ID, idsFilter(state.pk, ids)]);
    };
    const wait = untilRoom();
    if (!wait) {
      ask();
      return;
    }
    wait.then(() => {
      if (states.get(record) !== state || session.identity?.pkHex !== state.pk) return;
      ask();
    });
  }

  return {
    opened,
    frame,
    closed(record) {
      states.delete(record);
      unfollow(record);
      release(record);
    },
  };
}
