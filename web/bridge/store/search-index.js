// Finding stored messages by their words (the `words` store of db.js), and giving its words to each
// message stored before words were kept.
//
// A word's messages come out of the word index as keys [at, seq], in time order (the message's
// own key in its time index). A search walks the messages of its rarest whole word from the newest
// back, keeping those whose own words meet the other terms, and stops once it has enough: its cost
// follows the results asked for, not how common the words are. A word being typed alone stands
// for the words it begins.
import { BY_TIME, BY_WORD, MESSAGES, META, WORDS, WORDS_BUILT, committed, done, timeKeyOf, wordsRowOf } from './db.js';
import { meets } from './words.js';

// Messages looked at per step of a search of several words, and at most in all: past that, the
// newest found are answered without their number.
const WALK_BATCH = 100;
const SCAN_MAX = 4000;
// The most words a prefix being typed stands for.
const PREFIX_WORDS = 200;

const rangeOf = (KeyRange, term) => (term.prefix ? KeyRange.bound(term.word, term.word + '\uffff') : KeyRange.only(term.word));

// The keys of the newest `limit` entries of one range, newest first.
function newestKeys(index, range, limit) {
  return new Promise((resolve, reject) => {
    const keys = [];
    const req = index.openKeyCursor(range, 'prev');
    req.onsuccess = () => {
      const cursor = req.result;
      if (!cursor || keys.length >= limit) return resolve(keys);
      keys.push(cursor.primaryKey);
      cursor.continue();
    };
    req.onerror = () => reject(req.error);
  });
}

// One key per message (a prefix meets several words of one message).
function distinct(keys) {
  const seen = new Set();
  return keys.filter((k) => !seen.has(k[1]) && seen.add(k[1]));
}

// Keys of the newest entries of one exact word, newest first, a batch at a time: `take(keys)` is
// given each batch and answers (a promise) whether to go on.
function walkNewest(index, range, batch, take) {
  return new Promise((resolve, reject) => {
    const req = index.openKeyCursor(range, 'prev');
    let keys = [];
    const hand = (cursor) => {
      const given = keys;
      keys = [];
      take(given).then((more) => (more && cursor ? cursor.continue() : resolve()), reject);
    };
    req.onsuccess = () => {
      const cursor = req.result;
      if (!cursor) return hand(null);
      keys.push(cursor.primaryKey);
      if (keys.length >= batch) hand(cursor);
      else cursor.continue();
    };
    req.onerror = () => reject(req.error);
  });
}

// The words that begin with a prefix, each once (at most PREFIX_WORDS of them).
function wordsWithPrefix(index, range) {
  return new Promise((resolve, reject) => {
    const found = [];
    const req = index.openKeyCursor(range, 'nextunique');
    req.onsuccess = () => {
      const cursor = req.result;
      if (!cursor || found.length >= PREFIX_WORDS) return resolve(found);
      found.push(cursor.key);
      cursor.continue();
    };
    req.onerror = () => reject(req.error);
  });
}

/**
 * The stored rows of the messages that have every term, newest first, at most `limit`, and how
 * many there are in all (null when there are more than were looked at).
 * @param {IDBDatabase} db @param {typeof IDBKeyRange} KeyRange
 * @param {{word: string, prefix: boolean}[]} terms  from words.js `queryTerms`
 */
export async function searchRows(db, KeyRange, terms, { limit }) {
  if (!terms.length) return { rows: [], total: 0 };
  const tx = db.transaction([WORDS, MESSAGES]);
  const words = tx.objectStore(WORDS);
  const index = words.index(BY_WORD);
  const counts = await Promise.all(terms.map((t) => done(index.count(rangeOf(KeyRange, t)))));
  const order = terms.map((term, i) => ({ term, count: counts[i] })).sort((a, b) => a.count - b.count);
  if (order[0].count === 0) return { rows: [], total: 0 };
  let keys = [];
  let total;
  const exact = order.filter((o) => !o.term.prefix);
  if (!exact.length) {
    // One word being typed: the newest messages of each word it begins, merged.
    const list = await wordsWithPrefix(index, rangeOf(KeyRange, order[0].term));
    const each = await Promise.all(list.map((w) => newestKeys(index, KeyRange.only(w), limit)));
    keys = distinct(each.flat().sort((a, b) => b[0] - a[0] || b[1] - a[1])).slice(0, limit);
    total = order[0].count <= limit ? keys.length : null;
  } else {
    // The rarest whole word's messages, newest first, kept when their words meet every other term,
    // until `limit` are found or SCAN_MAX were looked at.
    const driving = exact[0];
    const others = order.filter((o) => o !== driving).map((o) => o.term);
    let scanned = 0;
    let matched = 0;
    await walkNewest(index, KeyRange.only(driving.term.word), Math.min(WALK_BATCH, limit), async (batch) => {
      scanned += batch.length;
      const rows = others.length ? await Promise.all(batch.map((k) => done(words.get(k)))) : [];
      batch.forEach((k, j) => {
        if (others.length && !others.every((t) => rows[j]?.words.some((w) => meets(w, t)))) return;
        matched++;
        if (keys.length < limit) keys.push(k);
      });
      return keys.length < limit && scanned < SCAN_MAX;
    });
    total = !others.length ? driving.count : scanned >= driving.count ? matched : null;
  }
  const byTime = tx.objectStore(MESSAGES).index(BY_TIME);
  const rows = await Promise.all(keys.map((k) => done(byTime.get(k))));
  return { rows: rows.filter(Boolean), total };
}

/**
 * Gives their words to the next `rows` messages stored before words were kept, oldest first, in
 * one transaction (each commit costs more than many rows do), reading `slice` of them per task.
 * Walking by time keeps each word's entries in key order as they are written, which the database
 * takes faster than the scattered order of message ids. Resolves to how many were read and
 * whether none is left.
 */
export async function indexOlder(db, KeyRange, { rows = 2000, slice = 100 } = {}) {
  const tx = db.transaction([MESSAGES, WORDS, META], 'readwrite', { durability: 'relaxed' });
  const end = committed(tx);
  const meta = tx.objectStore(META);
  const byTime = tx.objectStore(MESSAGES).index(BY_TIME);
  const words = tx.objectStore(WORDS);
  const at = await done(meta.get(WORDS_BUILT));
  if (at === true) {
    await end;
    return { indexed: 0, finished: true };
  }
  // The [at, seq] of the last message given its words (anything else: from the start).
  let after = Array.isArray(at) ? at : null;
  let indexed = 0;
  let finished = false;
  while (indexed < rows && !finished) {
    const asked = Math.min(slice, rows - indexed);
    const batch = await done(byTime.getAll(after === null ? null : KeyRange.lowerBound(after, true), asked));
    for (const row of batch) {
      const entry = wordsRowOf(row);
      if (entry) words.put(entry);
    }
    indexed += batch.length;
    if (batch.length) after = timeKeyOf(batch[batch.length - 1]);
    finished = batch.length < asked;
  }
  meta.put(finished ? true : after, WORDS_BUILT);
  await end;
  return { indexed, finished };
}

/** How far the build is: messages given their words so far, of all stored. */
export async function indexProgress(db, KeyRange) {
  const tx = db.transaction([MESSAGES, META]);
  const messages = tx.objectStore(MESSAGES);
  const [at, total] = await Promise.all([done(tx.objectStore(META).get(WORDS_BUILT)), done(messages.count())]);
  if (at === true) return { done: total, total, finished: true };
  const before = Array.isArray(at) ? await done(messages.index(BY_TIME).count(KeyRange.upperBound(at))) : 0;
  return { done: before, total, finished: false };
}
