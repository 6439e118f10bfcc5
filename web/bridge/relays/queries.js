// Queries on one relay's link: stored events asked for under a subscription of their own.
//
// `add` sends ["REQ", prefix + random suffix, filter], hands each "EVENT" of it whose kind the
// filter names to `onEvent` (a throwing handler is the caller's affair), and resolves at its
// "EOSE" (then "CLOSE"d), a "CLOSED", its time limit, or when the relay cannot be reached; it never
// rejects, and each query ends exactly once. Queries past the relay's subscription share
// (subscriptions.js) wait for one to end; their own time starts when they go out. A query whose
// events are still coming when its time is up is given more, up to MAX_WAIT_MS.
//
// A query not yet sent goes out when the link opens (`opened`), one whose socket dropped is sent
// again on the next connection while its time lasts. "CLOSED" with "rate-limited:" keeps new
// queries from the relay for RATE_LIMIT_MS (`limited`); "auth-required:" from a relay that sent a
// challenge holds the query until the relay's verdict on the answer (auth.js), once. Page thread only.
import { refusal } from './refusal.js';
import { MAX_WAIT_MS, waitMs } from './pace.js';
import { querySubs } from './subscriptions.js';

export const RATE_LIMIT_MS = 30000;

/**
 * @param {object} deps
 * @param {ReturnType<import('./link.js').createLink>} deps.link
 * @param {ReturnType<import('./auth.js').createAuth>} deps.auth
 * @param {() => boolean} deps.mayAuthenticate  whether a refusal may be answered by authenticating
 * @param {() => void} deps.onEnded  a query ended (the relay may have nothing left to do)
 */
export function createQueries({ link, auth, mayAuthenticate, onEnded }) {
  const open = new Map(); // subscription id -> query sent or due to be
  const waiting = []; // queries held back by the relay's subscription limit
  let limitedUntil = 0;

  const subLimit = () => querySubs(link.limits, link.own);

  function arm(op) {
    clearTimeout(op.timer);
    op.timer = setTimeout(() => due(op), waitMs(link, op));
  }

  function start(op) {
    if (open.size >= subLimit()) {
      waiting.push(op);
      return;
    }
    open.set(op.subId, op);
    send(op);
  }

  // Its time is up: one whose events are still coming gets more, up to MAX_WAIT_MS.
  function due(op) {
    const moving = link.connected && op.sentAt && op.eventAt > op.armedAt;
    if (moving && Date.now() - op.startedAt < MAX_WAIT_MS) {
      op.armedAt = Date.now();
      arm(op);
    } else {
      end(op);
    }
  }

  function startWaiting() {
    while (waiting.length && open.size < subLimit()) {
      const op = waiting.shift();
      if (!op.done) start(op);
    }
  }

  function send(op) {
    if (!link.connected) return;
    op.sentAt = op.armedAt = Date.now();
    op.seq = link.pace.sent();
    op.tries++;
    arm(op);
    link.send(['REQ', op.subId, op.filter]);
  }

  function deliver(op, ev) {
    op.eventAt = Date.now();
    if (!ev || typeof ev !== 'object' || (op.kinds && !op.kinds.includes(ev.kind))) return;
    try {
      op.onEvent(ev, link.url);
    } catch {
      // the caller's handler decides alone what to keep
    }
  }

  function closed(op, message) {
    const why = refusal(message);
    if (why === 'auth-required' && mayAuthenticate() && !op.authTried) {
      op.authTried = true;
      auth.hold((ok) => {
        if (open.get(op.subId) !== op) return;
        if (ok) send(op);
        else end(op);
      });
      return;
    }
    if (why === 'rate-limited') limitedUntil = Date.now() + RATE_LIMIT_MS;
    end(op, { closed: true });
  }

  function end(op, { closed = false, answered = false } = {}) {
    if (op.done) return;
    if (answered && op.tries === 1) link.pace.timed(Date.now() - op.sentAt);
    if (answered) link.pace.answered(op.seq);
    op.done = true;
    clearTimeout(op.timer);
    if (open.get(op.subId) === op) {
      open.delete(op.subId);
      if (!closed && link.connected) link.send(['CLOSE', op.subId]);
    }
    const i = waiting.indexOf(op);
    if (i >= 0) waiting.splice(i, 1);
    op.resolve();
    startWaiting();
    onEnded();
  }

  return {
    add(filter, { prefix, onEvent, timeoutMs }) {
      return new Promise((resolve) => {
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
        arm(op);
        start(op);
      });
    },
    /** Whether the relay answered "rate-limited:" a moment ago: it is not asked now. */
    limited: () => limitedUntil > Date.now(),
    /** The link opened: the queries out go out again. */
    opened() {
      for (const op of open.values()) send(op);
    },
    /** The relay's limits are known: queries held back may go out. */
    limitsKnown: startWaiting,
    /** Takes a frame of a query's subscription; false for any other frame. */
    answer([type, id, body]) {
      const op = open.get(id);
      if (!op) return false;
      if (type === 'EVENT') deliver(op, body);
      else if (type === 'EOSE') end(op, { answered: true });
      else if (type === 'CLOSED') closed(op, body);
      return true;
    },
    /** Ends every query, sent or waiting. */
    endAll() {
      for (const op of [...open.values(), ...waiting]) end(op, { closed: true });
    },
    size: () => open.size + waiting.length,
  };
}

function randomSuffix() {
  const alphabet = 'abcdefghijklmnopqrstuvwxyz0123456789';
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return Array.from(bytes, (b) => alphabet[b % 36]).join('');
}
