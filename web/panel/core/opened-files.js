// The files opened in this session, kept by the file they name (so messages naming one file share
// one opening) and within a memory budget: past it, the least recently used files go first, those
// with no bubble near the view before any near it; one that is needed again is opened again.
// An entry: {status: 'loading' | 'ready' | 'error', picture?: {bitmap, width, height}, url?, name?,
// type?, image?, size?, pictureErr?, err?, cost, job}.

/** The most the opened files may hold: decoded pictures' pixels and files kept to save. */
export const FILES_BUDGET = 64 * 1024 * 1024;

// File identity -> entry; Map order is use order.
const opened = new Map();
let held = 0;
// Bubbles near the view, by the file they show: identity -> count.
const near = new Map();

/** The entry of `key`, marked as just used. */
export function usedFile(key) {
  const got = key ? opened.get(key) : undefined;
  if (got) {
    opened.delete(key);
    opened.set(key, got);
  }
  return got;
}

/** Whether `file` is still the entry of `key` (not let go of meanwhile). */
export const isOpened = (key, file) => opened.get(key) === file;

/** Starts the entry of `key` (loading, costing nothing yet). */
export function startFile(key) {
  const file = { status: 'loading', cost: 0 };
  opened.set(key, file);
  return file;
}

/** What the opened files hold now, in bytes. */
export const heldBytes = () => held;

/** A bubble showing the file `key` came near the view (`isNear`) or left it. */
export function nearView(key, isNear) {
  const n = (near.get(key) || 0) + (isNear ? 1 : -1);
  if (n > 0) near.set(key, n);
  else near.delete(key);
}

function release(key, file) {
  if (opened.get(key) === file) opened.delete(key);
  file.picture?.bitmap?.close?.();
  if (file.url) URL.revokeObjectURL(file.url);
  held -= file.cost || 0;
  file.cost = 0;
}

/** `file` (the entry of `key`) opened, at `cost` bytes: files are let go of until all fit the budget. */
export function fileReady(key, file, cost) {
  file.cost = cost;
  held += cost;
  // The least recently used first, files out of view before any near it; `key` stays.
  for (const nearToo of [false, true]) {
    for (const [k, f] of opened) {
      if (held <= FILES_BUDGET) return;
      if (k === key || !f.cost || (!nearToo && near.has(k))) continue;
      release(k, f);
    }
  }
}

/** Lets go of every opened file (at the end of a session: the next identity sees none of them). */
export function releaseAll() {
  for (const [key, file] of [...opened]) release(key, file);
  opened.clear();
  held = 0;
}
