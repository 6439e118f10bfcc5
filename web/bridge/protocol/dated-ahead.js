// How far ahead of this device's clock a replaceable event (a profile, a relay list) may be dated
// and still count. The newest such event replaces the others, so one dated far ahead would stay the
// newest until its date came, and every later update from its author would be ignored meanwhile:
// an event dated further ahead than this counts as absent.
export const MAX_AHEAD_S = 600;

/** Whether an event's created_at (seconds) lies too far ahead of `now` (seconds) to count. */
export const datedTooFarAhead = (createdAt, now) => !(Number(createdAt) <= now + MAX_AHEAD_S);
