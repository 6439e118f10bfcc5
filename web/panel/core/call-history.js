// Call history rows, kept on this device per identity under "kestro.<pkHex>.calls". A row is
// { id, peerPkHex, at (seconds), kind ("call", "missed", "declined" or, for a call placed here
// that never connected, "unanswered"), direction, media,
// durationMs, text, request? }. A stranger's ring that did not ring is a `request` row.
const MAX_ROWS = 1000;
// Strangers' rings keep only the newest row per stranger and this many in all, so a flood of them
// cannot push the rows of people the user knows out of the bound.
export const MAX_REQUEST_ROWS = 100;

const keyOf = (meHex) => `kestro.${meHex}.calls`;

function read(storage, meHex) {
  try {
    const list = JSON.parse(storage.getItem(keyOf(meHex)) ?? '[]');
    return Array.isArray(list) ? list.filter((r) => r && typeof r === 'object' && typeof r.peerPkHex === 'string') : [];
  } catch {
    return [];
  }
}

// The page's local storage, read when used: a page may refuse even to hand it out.
const pageStorage = {
  getItem: (key) => globalThis.localStorage.getItem(key),
  setItem: (key, value) => globalThis.localStorage.setItem(key, value),
};

// Rows are read from storage once per identity and held; each change makes a new list (so a
// caller may keep what it worked out from one list until the list changes) and is written back.
// A storage that refuses the write leaves the held rows as the only copy, for the life of the page.
export function createHistoryStore(storage = pageStorage) {
  const held = new Map(); // meHex -> rows, oldest first
  return {
    rows(meHex) {
      if (!meHex) return [];
      let list = held.get(meHex);
      if (!list) {
        list = read(storage, meHex);
        held.set(meHex, list);
      }
      return list;
    },
    rowsWith(meHex, peerHex) {
      return this.rows(meHex).filter((r) => r.peerPkHex === peerHex);
    },
    // Takes away every row with one peer.
    removePeer(meHex, peerHex) {
      if (!meHex) return;
      const kept = this.rows(meHex).filter((r) => r.peerPkHex !== peerHex);
      held.set(meHex, kept);
      try {
        storage.setItem(keyOf(meHex), JSON.stringify(kept));
      } catch {
        // kept in memory only
      }
    },
    // Adds a row once (by id); the oldest rows go past the bound.
    add(meHex, row) {
      if (!meHex || !row?.id) return false;
      const list = this.rows(meHex);
      if (list.some((r) => r.id === row.id)) return false;
      let base = list;
      if (row.request) {
        base = list.filter((r) => !(r.request && r.peerPkHex === row.peerPkHex));
        const requests = base.filter((r) => r.request);
        const over = new Set(requests.slice(0, Math.max(0, requests.length - MAX_REQUEST_ROWS + 1)));
        if (over.size) base = base.filter((r) => !over.has(r));
      }
      const kept = [...base, row].sort((a, b) => a.at - b.at).slice(-MAX_ROWS);
      held.set(meHex, kept);
      try {
        storage.setItem(keyOf(meHex), JSON.stringify(kept));
      } catch {
        // kept in memory only
      }
      return true;
    },
  };
}
