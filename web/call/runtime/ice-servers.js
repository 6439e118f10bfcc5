// The ICE servers of calls, held ready: asked for when the call module starts and asked again
// before time-limited TURN credentials run out, so a call never waits for them. A call that finds
// nothing fresh (the module just started, the last answer was the STUN fallback a minute ago)
// waits for the one request in flight.
//
// TURN credentials of the shared-secret scheme carry their expiry in the user name
// ("<unix seconds>:<name>"); credentials without one are taken as good for FALLBACK_TTL_S.
const REFRESH_BEFORE_S = 60;
const CREDENTIAL_TTL_S = 5 * 60;
const FALLBACK_TTL_S = 60;

/** Seconds since the epoch until which `list` may be used; `now` in seconds. */
export function freshUntil(list, now) {
  let until = Infinity;
  let hasTurn = false;
  for (const server of list) {
    const urls = [].concat(server?.urls ?? []);
    if (!urls.some((u) => /^turns?:/i.test(String(u)))) continue;
    hasTurn = true;
    const stamp = /^(\d{9,12}):/.exec(String(server.username ?? ''));
    until = Math.min(until, stamp ? Number(stamp[1]) - REFRESH_BEFORE_S : now + CREDENTIAL_TTL_S);
  }
  return hasTurn ? Math.max(now, until) : now + FALLBACK_TTL_S;
}

/**
 * @param {() => Promise<object[]>} fetchServers  the bridge's ICE servers (never raises)
 * @returns {{ get: () => Promise<object[]>, stop: () => void }}
 */
export function createIceServers(fetchServers, { now = () => Date.now() / 1000 } = {}) {
  let held = null; // { list, until }
  let inFlight = null;
  let timer = null;

  function refresh() {
    if (inFlight) return inFlight;
    inFlight = Promise.resolve()
      .then(fetchServers)
      .catch(() => [])
      .then((answer) => {
        const list = Array.isArray(answer) ? answer : [];
        const t = now();
        const until = freshUntil(list, t);
        held = { list, until };
        clearTimeout(timer);
        timer = null;
        // Only credentials are renewed ahead; the fallback is asked for again by the next call.
        if (list.some((s) => [].concat(s?.urls ?? []).some((u) => /^turns?:/i.test(String(u))))) {
          timer = setTimeout(refresh, Math.max(1, until - t) * 1000);
        }
        return list;
      })
      .finally(() => {
        inFlight = null;
      });
    return inFlight;
  }

  return {
    start: () => void refresh(),
    get() {
      if (held && now() < held.until) return Promise.resolve(held.list);
      return refresh();
    },
    stop() {
      clearTimeout(timer);
      timer = null;
    },
  };
}
