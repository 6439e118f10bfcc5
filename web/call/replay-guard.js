// The replay guard: callIds of the most recently ended calls, whose Offers never ring again. The
// relays hand a freshly loaded page every call signal of the last minute, so the calls that ended
// within that time are also kept on the device and read back at load; older ones cannot come back.
const STORAGE_KEY = 'kestro.call.recentlyEnded';
const KEEP_ON_DEVICE_MS = 120000;

function loadRecent(storage, now) {
  try {
    const list = JSON.parse(storage?.getItem(STORAGE_KEY) ?? '[]');
    if (!Array.isArray(list)) return [];
    return list.filter((e) => Array.isArray(e) && typeof e[0] === 'string' && now - Number(e[1]) < KEEP_ON_DEVICE_MS);
  } catch {
    return [];
  }
}

export function createReplayGuard(limit, { storage = null, now = Date.now } = {}) {
  const ids = new Map(); // callId -> ended at (ms), oldest first
  for (const [id, at] of loadRecent(storage, now())) ids.set(id, Number(at));

  function persist() {
    if (!storage) return;
    const t = now();
    const recent = [...ids].filter(([, at]) => t - at < KEEP_ON_DEVICE_MS);
    try {
      storage.setItem(STORAGE_KEY, JSON.stringify(recent));
    } catch {
      // refused: the guard still holds for the life of the page
    }
  }

  return {
    has: (id) => ids.has(id),
    add(id) {
      if (!id) return;
      ids.delete(id);
      ids.set(id, now());
      if (ids.size > limit) ids.delete(ids.keys().next().value);
      persist();
    },
  };
}
