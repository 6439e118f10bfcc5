// The replay guard: callIds of the most recently ended calls, whose Offers and Joins never ring
// again. The relays hand a freshly loaded page every call signal of the last minute, so the calls
// that ended within that time are also kept on the device and read back at load; older ones
// cannot come back. The list is plain data, [callId, endedAtMs] pairs, oldest first.
const STORAGE_KEY = 'kestro.call.recentlyEnded';
const KEEP_ON_DEVICE_MS = 120000;

export const hasEnded = (list, id) => list.some(([known]) => known === id);

// The list with `id` as its newest entry, at most `limit` long.
export function addEnded(list, id, now, limit) {
  if (!id) return list;
  const next = list.filter(([known]) => known !== id);
  next.push([id, now]);
  return next.length > limit ? next.slice(next.length - limit) : next;
}

// The entries the device keeps: those young enough that their signals may still come back.
export const recentEnded = (list, now) => list.filter(([, at]) => now - at < KEEP_ON_DEVICE_MS);

export function loadEnded(storage, now) {
  try {
    const list = JSON.parse(storage?.getItem(STORAGE_KEY) ?? '[]');
    if (!Array.isArray(list)) return [];
    return recentEnded(
      list.filter((e) => Array.isArray(e) && typeof e[0] === 'string').map(([id, at]) => [id, Number(at)]),
      now,
    );
  } catch {
    return [];
  }
}

export function saveEnded(storage, list) {
  if (!storage) return;
  try {
    storage.setItem(STORAGE_KEY, JSON.stringify(list));
  } catch {
    // refused: the guard still holds for the life of the page
  }
}

// The guard as one object over a list of its own, kept on `storage` when given.
export function createReplayGuard(limit, { storage = null, now = Date.now } = {}) {
  let list = loadEnded(storage, now());
  return {
    has: (id) => hasEnded(list, id),
    add(id) {
      if (!id) return;
      list = addEnded(list, id, now(), limit);
      saveEnded(storage, recentEnded(list, now()));
    },
  };
}
