// Removes the signed-in identity's messages as they expire: at sign-in (what expired while the
// program was closed), then at the next expiry, and at least once a minute. A message that will
// expire sooner than the next sweep moves the sweep forward.

// The longest wait between sweeps, so a clock that jumps (a machine waking from sleep) is caught up.
const MAX_WAIT_MS = 60000;

/**
 * @param {object} deps
 * @param {{expire: (pk: string, now: number) => Promise<{ids: string[], peers: string[]}>,
 *   nextExpiry: (pk: string) => Promise<number|null>}} deps.store
 * @param {() => number} deps.now  seconds since the epoch
 * @param {(pk: string, gone: {ids: string[], peers: string[]}) => void} deps.onExpired
 */
export function createExpirySweep({ store, now, onExpired, setTimer = setTimeout, clearTimer = clearTimeout }) {
  let pk = null;
  let timer = null;
  let due = Infinity; // seconds: when the next sweep runs
  let sweeping = null;

  function schedule(at) {
    clearTimer(timer);
    const waitMs = Math.max(0, Math.min(MAX_WAIT_MS, (at - now()) * 1000));
    due = now() + waitMs / 1000;
    timer = setTimer(sweep, waitMs);
  }

  async function sweep() {
    timer = null;
    const mine = pk;
    if (!mine) return;
    if (sweeping) return sweeping;
    sweeping = (async () => {
      try {
        const gone = await store.expire(mine, now());
        if (pk === mine && gone.ids.length) onExpired(mine, gone);
        const next = await store.nextExpiry(mine);
        if (pk === mine) schedule(next ?? Infinity);
      } catch {
        if (pk === mine) schedule(Infinity);
      } finally {
        sweeping = null;
      }
    })();
    return sweeping;
  }

  return {
    /** Starts sweeping for `identity` (a sign-in); the first sweep runs at once. */
    start(identity) {
      pk = identity;
      clearTimer(timer);
      due = -Infinity;
      return sweep();
    },
    stop() {
      pk = null;
      clearTimer(timer);
      timer = null;
    },
    /** A record was stored: one that expires before the next sweep brings the sweep forward. */
    noted(identity, record) {
      const at = record?.expiresAt;
      if (identity !== pk || !Number.isSafeInteger(at) || at >= due || sweeping) return;
      schedule(at);
    },
    /** Runs a sweep now; resolves once it is done. */
    sweep,
  };
}
