// The relay pool: one long-lived socket per relay, shared by everything the bridge says to it. The
// user's own relays stay open and reconnect with back-off (1 s doubling to 30 s, reset by a
// successful open); their sockets carry the inbox subscription, which the inbox feed sends and
// follows. Other relays (a peer's inbox relays) are opened when a publish or query names them,
// closed after a minute without work, and at most MAX_OTHER of them are open at once (the least
// recently used one goes first).
//
// Publishes and queries ride the same sockets: a publish waits for the "OK" of its own event id,
// a query has its own subscription id and ends at its "EOSE" (then "CLOSE"d) or its time limit. A
// socket that drops after it opened keeps its pending publishes and queries: they are sent again
// on the next connection while their time limits last, and each still ends once. A relay that
// cannot be reached at all fails them at once rather than at their limits.
//
// A socket can look open long after its connection died: after the machine slept, or when the
// network went away without a reset, nothing ever reaches the close handler and messages simply
// stop. So the pool reconnects every socket when the network comes back or the page resumes from
// sleep (seen as a watch tick far later than due), and a socket that has said nothing for a few
// minutes is asked a question that every relay answers; no answer in time and it is replaced.
//
// Pace: links differ by orders of magnitude (tens of milliseconds on a wired line, seconds over a
// poor mobile link or Tor), so no fixed few-second timer fits them all. Each relay's answers are
// timed (a publish's "OK", a query's "EOSE", the probe's, the opening of its socket) and kept as a
// smoothed round trip with its spread, as TCP times its retransmissions; what waits on a relay
// waits the caller's bound or PACE_ROUNDS of that relay's retransmission time, whichever is longer,
// counted from the moment its frame went out. A socket still connecting holds its work up to
// CONNECT_MS. A publish whose time is up while its relay has been heard from since (alive, merely
// slow) is sent again (relays answer a repeat with "OK" too) rather than failed, up to MAX_WAIT_MS;
// a query whose events are still coming is given more time in the same way.
import { GiftWrap } from 'nostr-tools/kinds';
import { boundedSet } from '../core/bounded.js';
import { nextTask } from '../core/next-task.js';
import { createAuth } from './auth.js';
import { refusal } from './refusal.js';
import { fetchRelayLimits } from './relay-info.js';
import { querySubs } from './subscriptions.js';

const FIRST_BACKOFF_MS = 1000;
const MAX_BACKOFF_MS = 30000;
export const WATCH_MS = 30000;
export const SILENT_MS = 3 * 60000;
export const PROBE_MS = 15000;
// A watch tick later than this past its time means the page was suspended (hidden pages may run
// their timers up to a minute late, which is no sleep).
export const SLEPT_MS = 2 * 60000;
// Relays outside the user's list: how long one stays open without work, and how many at once.
export const IDLE_MS = 60000;
export const MAX_OTHER = 16;
// New subscriptions to a relay that answered "rate-limited:" are not sent for this long.
export const RATE_LIMIT_MS = 30000;
// How much of a relay's retransmission time (smoothed round trip plus four spreads) a publish or
// query waits at the least, how long work waits for a socket that is still connecting, and the
// longest a publish is sent again for a relay that is alive but slow.
export const PACE_ROUNDS = 2;
export const CONNECT_MS = 30000;
export const MAX_WAIT_MS = 90000;
const PROBE_ID = 'kestro-probe';
// Matches no event, so every relay answers it with "EOSE" alone.
const PROBE_FILTER = { ids: ['0'.repeat(64)] };

/**
 * @param {object} deps
 * @param {{opened: Function, frame: Function, closed: Function}} deps.feed  the inbox feed
 * @param {(ev: object, url: string) => void} deps.onGiftWrap  a gift wrap on a non-query subscription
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

  function newRecord(url, own) {
    return {
      url,
      own,
      ws: null,
      backoff: FIRST_BACKOFF_MS,
      connected: false,
      failed: false, // the last attempt failed or the socket closed; cleared by an open
      timer: null,
      probeTimer: null,
      idleTimer: null,
      heardAt: 0,
      usedAt: Date.now(),
      pubs: new Map(), // event id -> pending publish
      subs: new Map(), // subscription id -> pending query
      waiting: [], // queries held back by the relay's subscription limit
      limits: null, // { maxSubscriptions, maxMessageLength } once the relay's document is read
      limitsAsked: false,
      limitedUntil: 0,
      auth: null,
      pace: null, // { srtt, rttvar } in ms once an answer was timed
      dialedAt: 0,
      sentSeq: 0, // frames of publishes and queries sent, numbered
      answeredSeq: 0, // the number of the latest of them the relay answered
    };
  }

  function connect(record) {
    if (pool.get(record.url) !== record) return;
    clearTimeout(record.timer);
    record.timer = null;
    // The relay's document is asked for in a task of its own: the sockets open first.
    nextTask().then(() => askLimits(record));
    record.dialedAt = Date.now();
    let ws;
    try {
      ws = new WebSocket(record.url);
    } catch {
      record.failed = true;
      failPending(record);
      if (record.own) retryLater(record);
      else drop(record);
      return;
    }
    record.ws = ws;
    let opened = false;
    ws.onopen = () => {
      if (record.ws !== ws) return;
      opened = true;
      record.connected = true;
      record.failed = false;
      record.backoff = FIRST_BACKOFF_MS;
      record.heardAt = Date.now();
      // Opening costs one to three round trips (TCP, TLS, the upgrade): a generous first estimate.
      timed(record, record.heardAt - record.dialedAt);
      record.auth = createAuth();
      if (record.own) onChange();
      for (const op of record.pubs.values()) sendPublish(record, op);
      for (const op of record.subs.values()) sendQuery(record, op);
      if (record.own) feed.opened(record);
    };
    ws.onmessage = (m) => {
      if (record.ws !== ws) return;
      heard(record);
      const frame = parseFrame(m.data);
      if (frame) route(record, frame);
    };
    ws.onerror = () => closeQuietly(ws);
    ws.onclose = () => {
      if (record.ws !== ws) return;
      record.failed = true;
      detach(record);
      if (record.own) onChange();
      // Never reached: what waits for this relay ends now. Dropped after opening: it waits for the
      // next connection.
      if (!opened) failPending(record);
      if (record.own || busy(record)) retryLater(record);
      else drop(record);
    };
  }

  function askLimits(record) {
    if (record.limitsAsked) return;
    record.limitsAsked = true;
    relayLimits(record.url)
      .then((limits) => {
        record.limits = limits;
        startWaiting(record);
      })
      .catch(() => {});
  }

  function route(record, frame) {
    const [type, key] = frame;
    if (key === PROBE_ID) {
      if (type === 'EOSE') {
        if (record.probeSentAt) timed(record, Date.now() - record.probeSentAt);
        record.probeSentAt = 0;
        send(record.ws, ['CLOSE', PROBE_ID]);
      }
      return;
    }
    if (type === 'AUTH') {
      if (typeof key === 'string') challenged(record, key);
      return;
    }
    if (type === 'OK' && record.auth?.isAnswer(key)) {
      authAnswered(record, frame[2] === true);
      return;
    }
    if (type === 'OK' && record.pubs.has(key)) {
      published(record, record.pubs.get(key), frame[2] === true, frame[3]);
      return;
    }
    const op = record.subs.get(key);
    if (op) {
      if (type === 'EVENT') deliverEvent(record, op, frame[2]);
      else if (type === 'EOSE') endQuery(record, op, { answered: true });
      else if (type === 'CLOSED') queryClosed(record, op, frame[2]);
      return;
    }
    const ev = frame[2];
    if (type === 'EVENT' && ev && typeof ev === 'object' && ev.kind === GiftWrap) onGiftWrap(ev, record.url);
    if (type === 'CLOSED' && record.own && refusal(frame[2]) === 'auth-required') {
      // The inbox subscription is asked for again once the relay knows who is asking.
      if (record.auth?.wantFor({ kind: 'feed' })) authenticate(record);
    }
    if (record.own) feed.frame(record, frame);
  }

  // --- authentication (own relays only) ---

  // Only the user's own relays are answered, and only once they have sent a challenge: a refusal
  // without one ends what it refused at once.
  function mayAuthenticate(record) {
    return record.own && Boolean(record.auth?.challenge);
  }

  function challenged(record, challenge) {
    if (!record.own || !record.auth) return;
    record.auth.challenge = challenge;
    authenticate(record);
  }

  function authenticate(record) {
    const auth = record.auth;
    if (!record.own || !auth?.challenge || auth.signing || auth.pending()) return;
    auth.signing = true;
    const ws = record.ws;
    Promise.resolve(signAuth(record.url, auth.challenge))
      .catch(() => null)
      .then((event) => {
        auth.signing = false;
        if (record.ws !== ws || record.auth !== auth) return;
        if (!event) {
          authAnswered(record, false);
          return;
        }
        auth.sent(event.id);
        send(ws, ['AUTH', event]);
      });
  }

  function authAnswered(record, ok) {
    const waiting = record.auth.settled();
    for (const item of waiting) {
      if (item.kind === 'feed') {
        if (ok) feed.opened(record);
      } else if (item.kind === 'pub' && record.pubs.get(item.op.event.id) === item.op) {
        if (ok) sendPublish(record, item.op);
        else finishPublish(record, item.op, false);
      } else if (item.kind === 'sub' && record.subs.get(item.op.subId) === item.op) {
        if (ok) sendQuery(record, item.op);
        else endQuery(record, item.op);
      }
    }
  }

  // --- pace ---

  function timed(record, ms) {
    if (!(ms >= 0)) return;
    const p = record.pace;
    if (!p) {
      record.pace = { srtt: ms, rttvar: ms / 2 };
      return;
    }
    p.rttvar = 0.75 * p.rttvar + 0.25 * Math.abs(p.srtt - ms);
    p.srtt = 0.875 * p.srtt + 0.125 * ms;
  }

  // How long work sent to this relay waits for its answer: the caller's bound, or longer on a slow
  // link.
  function limitFor(record, baseMs) {
    const p = record.pace;
    return p ? Math.max(baseMs, PACE_ROUNDS * (p.srtt + 4 * p.rttvar)) : baseMs;
  }

  // Sent work waits for its answer; work not yet sent waits for the socket to open, or for a free
  // subscription (its own time starts when it goes out: the queue moves as those ahead end).
  function arm(record, op, onTime) {
    clearTimeout(op.timer);
    const ms = op.sentAt ? limitFor(record, op.baseMs) : record.connected ? MAX_WAIT_MS : Math.max(op.baseMs, CONNECT_MS);
    op.timer = setTimeout(() => onTime(record, op), ms);
  }

  // --- publishes ---

  function sendPublish(record, op) {
    if (!record.connected) return;
    const text = JSON.stringify(['EVENT', op.event]);
    const max = record.limits?.maxMessageLength;
    if (max && text.length > max) {
      finishPublish(record, op, false, 'too long for this relay');
      return;
    }
    if (op.sentAt && Date.now() - op.startedAt >= MAX_WAIT_MS) {
      finishPublish(record, op, false, 'no answer');
      return;
    }
    op.sentAt = Date.now();
    op.seq = ++record.sentSeq;
    op.tries++;
    arm(record, op, publishDue);
    sendText(record.ws, text);
  }

  // A publish's time is up: a relay heard from since the frame went out is alive but slow, and is
  // sent the event again; a silent or unconnected one did not take it, nor did one that has
  // answered a frame sent after it (relays answer in turn: it passed this one by).
  function publishDue(record, op) {
    const alive = record.connected && op.sentAt && record.heardAt > op.sentAt && record.answeredSeq < op.seq;
    if (alive && Date.now() - op.startedAt < MAX_WAIT_MS) sendPublish(record, op);
    else finishPublish(record, op, false, op.sentAt ? 'no answer' : 'could not connect');
  }

  function published(record, op, accepted, message) {
    // Only the answer to a frame sent once times the relay: a repeat's answer may be the first's.
    if (op.tries === 1) timed(record, Date.now() - op.sentAt);
    record.answeredSeq = Math.max(record.answeredSeq, op.seq ?? 0);
    if (accepted) return finishPublish(record, op, true);
    const why = refusal(message);
    if (why === 'auth-required' && mayAuthenticate(record) && !op.authTried) {
      op.authTried = true;
      if (record.auth.wantFor({ kind: 'pub', op })) authenticate(record);
      return;
    }
    finishPublish(record, op, false, typeof message === 'string' && message ? message : 'refused');
  }

  function finishPublish(record, op, accepted, reason = null) {
    if (op.done) return;
    op.done = true;
    clearTimeout(op.timer);
    if (record.pubs.get(op.event.id) === op) record.pubs.delete(op.event.id);
    op.resolve(accepted ? { accepted: true } : { accepted: false, reason: reason ?? 'not accepted' });
    settle(record);
  }

  // --- queries ---

  const subLimit = (record) => querySubs(record.limits, record.own);

  function startQuery(record, op) {
    if (record.subs.size >= subLimit(record)) {
      record.waiting.push(op);
      return;
    }
    record.subs.set(op.subId, op);
    sendQuery(record, op);
  }

  // A query's time is up: one whose events are still coming gets more, up to MAX_WAIT_MS.
  function queryDue(record, op) {
    const moving = record.connected && op.sentAt && op.eventAt > op.armedAt;
    if (moving && Date.now() - op.startedAt < MAX_WAIT_MS) {
      op.armedAt = Date.now();
      arm(record, op, queryDue);
    } else {
      endQuery(record, op);
    }
  }

  function startWaiting(record) {
    while (record.waiting.length && record.subs.size < subLimit(record)) {
      const op = record.waiting.shift();
      if (!op.done) startQuery(record, op);
    }
  }

  function sendQuery(record, op) {
    if (!record.connected) return;
    op.sentAt = op.armedAt = Date.now();
    op.seq = ++record.sentSeq;
    op.tries++;
    arm(record, op, queryDue);
    send(record.ws, ['REQ', op.subId, op.filter]);
  }

  function deliverEvent(record, op, ev) {
    op.eventAt = Date.now();
    if (!ev || typeof ev !== 'object' || (op.kinds && !op.kinds.includes(ev.kind))) return;
    try {
      op.onEvent(ev, record.url);
    } catch {
      // the caller's handler decides alone what to keep
    }
  }

  function queryClosed(record, op, message) {
    const why = refusal(message);
    if (why === 'auth-required' && mayAuthenticate(record) && !op.authTried) {
      op.authTried = true;
      if (record.auth.wantFor({ kind: 'sub', op })) authenticate(record);
      return;
    }
    if (why === 'rate-limited') record.limitedUntil = Date.now() + RATE_LIMIT_MS;
    endQuery(record, op, { closed: true });
  }

  function endQuery(record, op, { closed = false, answered = false } = {}) {
    if (op.done) return;
    if (answered && op.tries === 1) timed(record, Date.now() - op.sentAt);
    if (answered) record.answeredSeq = Math.max(record.answeredSeq, op.seq ?? 0);
    op.done = true;
    clearTimeout(op.timer);
    if (record.subs.get(op.subId) === op) {
      record.subs.delete(op.subId);
      if (!closed && record.connected) send(record.ws, ['CLOSE', op.subId]);
    }
    const i = record.waiting.indexOf(op);
    if (i >= 0) record.waiting.splice(i, 1);
    op.resolve();
    startWaiting(record);
    settle(record);
  }

  // --- the record's life ---

  function busy(record) {
    return record.pubs.size > 0 || record.subs.size > 0 || record.waiting.length > 0;
  }

  // Fails every publish and ends every query waiting on this relay.
  function failPending(record) {
    for (const op of [...record.pubs.values()]) finishPublish(record, op, false, 'could not connect');
    for (const op of [...record.subs.values(), ...record.waiting]) endQuery(record, op, { closed: true });
  }

  // A relay outside the user's list with nothing left to do closes after a while; one the user
  // has just removed from the list closes as soon as what was still meant for it is done.
  function settle(record) {
    if (record.own || busy(record) || pool.get(record.url) !== record) return;
    clearTimeout(record.idleTimer);
    record.idleTimer = setTimeout(
      () => {
        if (!record.own && !busy(record) && pool.get(record.url) === record) drop(record);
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
      connect(record);
    } else if (!record.ws && record.timer) {
      connect(record);
    }
    record.usedAt = Date.now();
    clearTimeout(record.idleTimer);
    record.idleTimer = null;
    return record;
  }

  function makeRoomForOther() {
    const others = [...pool.values()].filter((r) => !r.own);
    if (others.length < MAX_OTHER) return;
    // The least recently used one without work goes first; if all have work, the least recently used.
    others.sort((a, b) => Number(busy(a)) - Number(busy(b)) || a.usedAt - b.usedAt);
    drop(others[0]);
  }

  function retryLater(record) {
    if (pool.get(record.url) !== record) return;
    record.timer = setTimeout(() => connect(record), record.backoff);
    record.backoff = Math.min(MAX_BACKOFF_MS, record.backoff * 2);
  }

  // Forgets the record's socket without waiting for its close: a dead connection may never close.
  function detach(record) {
    const ws = record.ws;
    clearTimeout(record.probeTimer);
    record.probeTimer = null;
    record.ws = null;
    record.connected = false;
    record.auth = null;
    if (record.own) feed.closed(record);
    return ws;
  }

  // Drops whatever socket the record has and connects again now, back-off reset.
  function reconnectNow(record) {
    if (pool.get(record.url) !== record) return;
    clearTimeout(record.timer);
    record.timer = null;
    const wasConnected = record.connected;
    const ws = detach(record);
    if (ws) closeQuietly(ws);
    if (wasConnected && record.own) onChange();
    record.backoff = FIRST_BACKOFF_MS;
    connect(record);
  }

  function heard(record) {
    record.heardAt = Date.now();
    if (record.probeTimer) {
      clearTimeout(record.probeTimer);
      record.probeTimer = null;
    }
  }

  function probe(record) {
    if (record.probeTimer || !record.ws) return;
    record.probeSentAt = Date.now();
    send(record.ws, ['REQ', PROBE_ID, PROBE_FILTER]);
    record.probeTimer = setTimeout(() => reconnectNow(record), limitFor(record, PROBE_MS));
  }

  function tick() {
    const t = Date.now();
    const slept = t - lastTick > WATCH_MS + SLEPT_MS;
    lastTick = t;
    for (const record of [...pool.values()]) {
      if (!record.own) continue;
      if (slept) reconnectNow(record);
      else if (record.connected && t - record.heardAt >= SILENT_MS) probe(record);
    }
  }

  function wake() {
    for (const record of [...pool.values()]) {
      if (record.own || busy(record)) reconnectNow(record);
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

  function drop(record) {
    if (pool.get(record.url) === record) pool.delete(record.url);
    clearTimeout(record.timer);
    clearTimeout(record.idleTimer);
    const ws = detach(record);
    if (ws) closeQuietly(ws, 1000);
    failPending(record);
  }

  return {
    open(urls) {
      const fresh = [];
      for (const url of urls) {
        removed.delete(url);
        const held = pool.get(url);
        if (held) {
          if (!held.own) promote(held);
          continue;
        }
        const record = newRecord(url, true);
        pool.set(url, record);
        fresh.push(record);
      }
      // One socket is made per task: making one holds the page for milliseconds on a busy machine,
      // and a sign-in opens several at once. A relay dropped or opened otherwise meanwhile is left.
      if (fresh.length) connect(fresh[0]);
      if (fresh.length > 1) {
        (async () => {
          for (const record of fresh.slice(1)) {
            await nextTask();
            if (!record.ws) connect(record);
          }
        })();
      }
      if ([...pool.values()].some((r) => r.own)) startWatch();
    },

    // Makes the pool hold exactly these relays as the user's: sockets to new ones open, removed
    // ones close and never reconnect, the others are left as they are.
    follow(urls) {
      const wanted = new Set(urls);
      let dropped = false;
      for (const record of [...pool.values()]) {
        if (!record.own || wanted.has(record.url)) continue;
        removed.add(record.url);
        drop(record);
        dropped = true;
      }
      if (!urls.length && ![...pool.values()].some((r) => r.own)) stopWatch();
      this.open(urls);
      if (dropped) onChange();
    },

    close() {
      stopWatch();
      for (const record of [...pool.values()]) drop(record);
    },

    // Sends the inbox subscription again on every open socket (the signed-in identity changed).
    resubscribe() {
      for (const record of pool.values()) if (record.own && record.connected) feed.opened(record);
    },

    /**
     * Publishes one event to one relay over its shared socket; resolves {accepted: true} exactly
     * when the relay answers ["OK", id, true], else {accepted: false, reason}: the relay's refusal
     * message, "no answer" (none within `timeoutMs` or the relay's pace, see Pace), "could not
     * connect", or "too long for this relay".
     */
    publish(url, event, timeoutMs) {
      return new Promise((resolve) => {
        const record = recordFor(url);
        const held = record.pubs.get(event.id);
        if (held) {
          // The same event to the same relay at once: one frame, both told the outcome.
          const first = held.resolve;
          held.resolve = (outcome) => {
            first(outcome);
            resolve(outcome);
          };
          return;
        }
        const op = { event, resolve, done: false, authTried: false, timer: null, baseMs: timeoutMs, startedAt: Date.now(), sentAt: 0, tries: 0 };
        record.pubs.set(event.id, op);
        arm(record, op, publishDue);
        sendPublish(record, op);
      });
    },

    /**
     * Asks one relay for stored events under a subscription of its own; resolves at its "EOSE",
     * a "CLOSED", after `timeoutMs`, or when the relay cannot be reached. A relay that answered
     * "rate-limited:" a moment ago is not asked.
     */
    query(url, filter, { prefix, onEvent, timeoutMs }) {
      return new Promise((resolve) => {
        const held = pool.get(url);
        if (held && held.limitedUntil > Date.now()) {
          resolve();
          return;
        }
        const record = recordFor(url);
        const op = {
          subId: prefix + randomSuffix(),
          filter,
          kinds: Array.isArray(filter?.kinds) ? filter.kinds : null,
          onEvent,
          resolve,
          done: false,
          authTried: false,
          timer: null,
          baseMs: timeoutMs,
          startedAt: Date.now(),
          sentAt: 0,
          armedAt: 0,
          eventAt: 0,
          tries: 0,
        };
        arm(record, op, queryDue);
        startQuery(record, op);
      });
    },

    /** Each own relay with its state: "connected", "connecting" or "failed" (waiting to retry). */
    states() {
      return [...pool.values()]
        .filter((r) => r.own)
        .map((r) => ({
          url: r.url,
          state: r.connected ? 'connected' : r.failed ? 'failed' : 'connecting',
        }));
    },

    counts() {
      let connected = 0;
      let total = 0;
      for (const record of pool.values()) {
        if (!record.own) continue;
        total++;
        if (record.connected) connected++;
      }
      return { connected, total };
    },
  };

  // A relay the user added while it was open for a peer becomes one of the user's.
  function promote(record) {
    record.own = true;
    clearTimeout(record.idleTimer);
    record.idleTimer = null;
    if (record.connected) {
      onChange();
      feed.opened(record);
    }
  }
}

export function parseFrame(data) {
  try {
    const frame = JSON.parse(data);
    return Array.isArray(frame) ? frame : null;
  } catch {
    return null;
  }
}

function send(ws, frame) {
  sendText(ws, JSON.stringify(frame));
}

function sendText(ws, text) {
  try {
    ws?.send(text);
  } catch {
    // the close handler takes over
  }
}

function closeQuietly(ws, code) {
  try {
    if (code) ws.close(code);
    else ws.close();
  } catch {
    // closing already
  }
}

function randomSuffix() {
  const alphabet = 'abcdefghijklmnopqrstuvwxyz0123456789';
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return Array.from(bytes, (b) => alphabet[b % 36]).join('');
}
