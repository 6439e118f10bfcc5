// Publishes on one relay's link: each event waits for the relay's "OK" for its own id.
//
// `add` resolves {accepted: true} exactly when the relay answers ["OK", id, true], else {accepted:
// false, reason}: the relay's refusal message, "no answer" (none within the caller's bound or the
// relay's pace, see pace.js), "could not connect", or "too long for this relay" (longer than the
// relay's published maximum). The same event added again while it waits shares its frame and its
// outcome. Each publish ends exactly once.
//
// An event not yet sent goes out when the link opens (`opened`); one whose socket dropped before
// its answer is sent again on the next connection while its time lasts. One whose time is up while
// the relay has been heard from since, and has not answered anything sent after it (alive, merely
// slow), is sent again rather than failed (relays answer a repeat with "OK" too), up to
// MAX_WAIT_MS. "auth-required:" from a relay that sent a challenge holds the publish until the
// relay's verdict on the answer (auth.js), once. Page thread only; the caller's promise never rejects.
import { refusal } from './refusal.js';
import { MAX_WAIT_MS, waitMs } from './pace.js';

/**
 * @param {object} deps
 * @param {ReturnType<import('./link.js').createLink>} deps.link
 * @param {ReturnType<import('./auth.js').createAuth>} deps.auth
 * @param {() => boolean} deps.mayAuthenticate  whether a refusal may be answered by authenticating
 * @param {() => void} deps.onEnded  a publish ended (the relay may have nothing left to do)
 */
export function createPublishes({ link, auth, mayAuthenticate, onEnded }) {
  const pending = new Map(); // event id -> publish

  function arm(op) {
    clearTimeout(op.timer);
    op.timer = setTimeout(() => due(op), waitMs(link, op));
  }

  function send(op) {
    if (!link.connected) return;
    const text = JSON.stringify(['EVENT', op.event]);
    const max = link.limits?.maxMessageLength;
    if (max && text.length > max) {
      finish(op, false, 'too long for this relay');
      return;
    }
    if (op.sentAt && Date.now() - op.startedAt >= MAX_WAIT_MS) {
      finish(op, false, 'no answer');
      return;
    }
    op.sentAt = Date.now();
    op.seq = link.pace.sent();
    op.tries++;
    arm(op);
    link.sendText(text);
  }

  // Its time is up: a relay heard from since the frame went out is alive but slow, and is sent the
  // event again; a silent or unconnected one did not take it, nor did one that has answered a frame
  // sent after it (relays answer in turn: it passed this one by).
  function due(op) {
    const alive = link.connected && op.sentAt && link.heardAt > op.sentAt && !link.pace.passedBy(op.seq);
    if (alive && Date.now() - op.startedAt < MAX_WAIT_MS) send(op);
    else finish(op, false, op.sentAt ? 'no answer' : 'could not connect');
  }

  function answered(op, accepted, message) {
    // Only the answer to a frame sent once times the relay: a repeat's answer may be the first's.
    if (op.tries === 1) link.pace.timed(Date.now() - op.sentAt);
    link.pace.answered(op.seq);
    if (accepted) return finish(op, true);
    if (refusal(message) === 'auth-required' && mayAuthenticate() && !op.authTried) {
      op.authTried = true;
      auth.hold((ok) => {
        if (pending.get(op.event.id) !== op) return;
        if (ok) send(op);
        else finish(op, false);
      });
      return;
    }
    finish(op, false, typeof message === 'string' && message ? message : 'refused');
  }

  function finish(op, accepted, reason = null) {
    if (op.done) return;
    op.done = true;
    clearTimeout(op.timer);
    if (pending.get(op.event.id) === op) pending.delete(op.event.id);
    op.resolve(accepted ? { accepted: true } : { accepted: false, reason: reason ?? 'not accepted' });
    onEnded();
  }

  return {
    add(event, timeoutMs) {
      return new Promise((resolve) => {
        const held = pending.get(event.id);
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
        pending.set(event.id, op);
        arm(op);
        send(op);
      });
    },
    /** The link opened: what waits goes out. */
    opened() {
      for (const op of pending.values()) send(op);
    },
    /** Takes the relay's "OK" for a waiting publish; false for any other frame. */
    answer([type, id, accepted, message]) {
      const op = type === 'OK' ? pending.get(id) : null;
      if (!op) return false;
      answered(op, accepted === true, message);
      return true;
    },
    /** Ends every waiting publish with this reason. */
    failAll(reason) {
      for (const op of [...pending.values()]) finish(op, false, reason);
    },
    size: () => pending.size,
  };
}
