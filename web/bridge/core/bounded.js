// A map that keeps at most `limit` entries, forgetting the least recently set or read one first.
// Used where hostile input decides how many entries arrive (gift-wrap ids, one-time keys, senders):
// the memory stays bounded, and whatever is forgotten is only work to redo, never a wrong answer.
export function boundedMap(limit) {
  const map = new Map();
  return {
    get(key) {
      if (!map.has(key)) return undefined;
      const value = map.get(key);
      map.delete(key);
      map.set(key, value);
      return value;
    },
    has: (key) => map.has(key),
    set(key, value) {
      map.delete(key);
      map.set(key, value);
      if (map.size > limit) map.delete(map.keys().next().value);
    },
    delete: (key) => map.delete(key),
    clear: () => map.clear(),
    get size() {
      return map.size;
    },
  };
}

/** The same as a set of keys. */
export function boundedSet(limit) {
  const map = boundedMap(limit);
  return {
    has: (key) => map.has(key),
    add: (key) => map.set(key, true),
    delete: (key) => map.delete(key),
    clear: () => map.clear(),
    get size() {
      return map.size;
    },
  };
}
