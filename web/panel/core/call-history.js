// Call history rows, kept on this device per identity under "kestro.<pkHex>.calls". A row is
// { id, peerPkHex, at (seconds), kind ("call", "missed", "declined" or, for a call placed here
// that never connected, "unanswered"), direction, media,
// durationMs, text }. Rows count towards nothing else: no unread mark, no list order.
const MAX_ROWS = 1000;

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

export function createHistoryStore(storage = pageStorage) {
  const memory = new Map(); // used when local storage refuses the write
  return {
    rows(meHex) {
      if (!meHex) return [];
      return memory.get(meHex) ?? read(storage, meHex);
    },
    rowsWith(meHex, peerHex) {
      return this.rows(meHex).filter((r) => r.peerPkHex === peerHex);
    },
    // Adds a row once (by id); the oldest rows go past the bound.
    add(meHex, row) {
      if (!meHex || !row?.id) return false;
      const list = this.rows(meHex);
      if (list.some((r) => r.id === row.id)) return false;
      list.push(row);
      list.sort((a, b) => a.at - b.at);
      const kept = list.slice(-MAX_ROWS);
      try {
        storage.setItem(keyOf(meHex), JSON.stringify(kept));
        memory.delete(meHex);
      } catch {
        memory.set(meHex, kept);
      }
      return true;
    },
  };
}
