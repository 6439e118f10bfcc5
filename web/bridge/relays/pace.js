// One relay's pace: how long its answers take, and in which order it gave them.
//
// Links differ by orders of magnitude (tens of milliseconds on a wired line, seconds over a poor
// mobile link or Tor), so no fixed few-second timer fits them all. The link's answers are timed
// (a publish's "OK", a query's "EOSE", the probe's, the opening of its socket) and kept as a
// smoothed round trip with its spread, as TCP times its retransmissions. What waits on the relay
// waits the caller's bound or PACE_ROUNDS of its retransmission time, whichever is longer, counted
// from the moment its frame went out; work not yet sent waits for the socket to open (CONNECT_MS)
// or, on an open socket, for a free subscription (MAX_WAIT_MS).
//
// Frames of publishes and queries are numbered as they go out, and the number of the latest one
// the relay answered is kept: relays answer in turn, so one that answered a later frame passed an
// earlier one by.
//
// Plain state on the page thread; it never fails (an untimed answer is ignored).

export const PACE_ROUNDS = 2;
export const CONNECT_MS = 30000;
export const MAX_WAIT_MS = 90000;

export function createPace() {
  let srtt = null;
  let rttvar = 0;
  let sentSeq = 0;
  let answeredSeq = 0;
  return {
    /** An answer came `ms` after its frame went out. */
    timed(ms) {
      if (!(ms >= 0)) return;
      if (srtt === null) {
        srtt = ms;
        rttvar = ms / 2;
        return;
      }
      rttvar = 0.75 * rttvar + 0.25 * Math.abs(srtt - ms);
      srtt = 0.875 * srtt + 0.125 * ms;
    },
    /** How long sent work waits for its answer: the caller's bound, or longer on a slow link. */
    limit: (baseMs) => (srtt === null ? baseMs : Math.max(baseMs, PACE_ROUNDS * (srtt + 4 * rttvar))),
    /** The number of a frame going out now. */
    sent: () => ++sentSeq,
    /** The relay answered the frame numbered `seq`. */
    answered(seq) {
      answeredSeq = Math.max(answeredSeq, seq ?? 0);
    },
    /** Whether the relay has answered a frame sent after the one numbered `seq`. */
    passedBy: (seq) => answeredSeq >= seq,
  };
}

/**
 * How long `op` waits from now on `link`: sent work its answer, work not yet sent its socket or
 * a free subscription (its own time starts when it goes out: the queue moves as those ahead end).
 * @param {{connected: boolean, pace: ReturnType<typeof createPace>}} link
 * @param {{sentAt: number, baseMs: number}} op
 */
export function waitMs(link, op) {
  if (op.sentAt) return link.pace.limit(op.baseMs);
  return link.connected ? MAX_WAIT_MS : Math.max(op.baseMs, CONNECT_MS);
}
