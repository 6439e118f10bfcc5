// Key/value text storage over the page's local storage, with an in-memory fallback: when local
// storage is unavailable at load, or refuses a write, values live in memory for the page's life.

/**
 * @typedef {object} Storage
 * @property {(key: string) => string|null} getText  the stored text, or null when absent
 * @property {(key: string, text: string) => void} setText  stores a text; never throws
 * @property {(key: string, fallback: any) => any} getJson  parsed JSON; `fallback` when absent,
 *   empty or unparsable
 * @property {(key: string, value: any) => void} setJson  stores the JSON text of a value
 * @property {(key: string) => void} remove  clears a value by writing the empty text
 * @property {(key: string) => void} drop  deletes a key outright, freeing its share of the quota
 *   (used once a value has moved to another store)
 * @property {() => boolean} persistent  whether local storage is in use
 */

/** @returns {Storage} */
export function createStorage(backend = probeLocalStorage()) {
  const memory = new Map();
  // Keys whose last write local storage refused: served from memory until a write succeeds.
  const refused = new Set();

  function getText(key) {
    if (!backend || refused.has(key)) return memory.has(key) ? memory.get(key) : null;
    try {
      return backend.getItem(key);
    } catch {
      return null;
    }
  }

  function setText(key, text) {
    const value = String(text);
    if (!backend) {
      memory.set(key, value);
      return;
    }
    try {
      backend.setItem(key, value);
      refused.delete(key);
      memory.delete(key);
    } catch {
      refused.add(key);
      memory.set(key, value);
    }
  }

  function getJson(key, fallback) {
    const text = getText(key);
    if (!text) return fallback;
    try {
      const value = JSON.parse(text);
      return value ?? fallback;
    } catch {
      return fallback;
    }
  }

  return {
    getText,
    setText,
    getJson,
    setJson: (key, value) => setText(key, JSON.stringify(value)),
    remove: (key) => setText(key, ''),
    drop(key) {
      memory.delete(key);
      refused.delete(key);
      try {
        backend?.removeItem(key);
      } catch {
        // the value stays; readers of a moved value ignore it
      }
    },
    persistent: () => Boolean(backend),
  };
}

// Writes and removes a probe key once; any error means local storage is not usable.
function probeLocalStorage() {
  try {
    const ls = globalThis.localStorage;
    ls.setItem('__hs_probe', '1');
    ls.removeItem('__hs_probe');
    return ls;
  } catch {
    return null;
  }
}
