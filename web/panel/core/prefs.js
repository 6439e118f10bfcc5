// The panel's own local-storage keys. Unreadable values read as the default; refused reads and
// writes are ignored.

export function readText(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeText(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // storage refused: the value lives in memory only
  }
}

export function removeKey(key) {
  try {
    localStorage.removeItem(key);
  } catch {
    // storage refused
  }
}

export function readJson(key, fallback, isValid) {
  const text = readText(key);
  if (!text) return fallback;
  try {
    const value = JSON.parse(text);
    return isValid(value) ? value : fallback;
  } catch {
    return fallback;
  }
}

export function writeJson(key, value) {
  writeText(key, JSON.stringify(value));
}

// Notifications, message previews and sound, for this device (not per account).
export const NOTIFICATION_PREFS_KEY = 'kestro.notifications.v1';
