// Finding stored messages by their words, and giving its words to each message stored before words
// were kept.
//
// A message's words are in one of three homes: the `waitingWords` store of db.js (a row per message,
// written with it, until it is filed), the `words` store (the same rows, filed, under a word index)
// or, for the messages the background build reached, the postings (postings.js). Each gives a word's
// messages as keys [at, seq] (the message's own key in its time index), newest first. A
// search walks the messages of its rarest whole word from the newest back, keeping those whose own
// words meet the other terms, and stops once it has enough: its cost follows the results asked for,
// not how common the words are. A word being typed alone stands for the words it begins.
import {
  BY_TIME,
  BY_WORD,
  MESSAGES,
  META,
  POSTINGS,
  WAITING_WORDS,
  WORDS,
  WORDS_BUILT,
  byTimeKey,
  committed,
  done,
  timeKeyOf,
  timeKeyText,
  wordsRowOf,
} from './db.js';
import { dropPostings, postedNewest, postingCount, postingWords, postingsOfStep } from './postings.js';
import { meets, meetsAll } from './words.js';

// Messages looked at per step of a search of several words, and at most in all: past that, the
// newest found are answered without their number.
const WALK_BATCH = 100;
const SCAN_MAX = 4000;
// The most words a prefix being typed stands for.
const PREFIX_WORDS = 200;

const rangeOf = (KeyRange, term) => (term.prefix ? KeyRange.bound(term.word, term.word + '\uffff') : KeyRange.only(term.word));
const newer = (a, b) => byTimeKey(a, b) > 0;

// The keys of one word's entries in the word index, newest first: a function answering the next at
// most `n` (an empty list once none is left).
function indexedNewest(index, range) {
  let req = null;
  let ended = false;
  return (n) =>
    new Promise((resolve, reject) => {
      const keys = [];
      if (ended) return resolve(keys);
      if (!req) req = index.openKeyCursor(range, 'prev');
      else req.result.continue();
      req.onsuccess = () => {
        const cursor = req.result;
        if (!cursor) {
          ended = true;
          return resolve(keys);
        }
        keys.push(cursor.primaryKey);
        if (keys.length >= n) resolve(keys);
        else cursor.continue();
      };
      req.onerror = () => reject(req.error);
    });
}

// The keys of one word's waiting rows (read whole: there are few), newest first, the same way.
function waitingNewest(rows, word) {
  const keys = rows
    .filter((row) => row.words.includes(word))
    .map(timeKeyOf)
    .sort((a, b) => byTimeKey(b, a));
  let at = 0;
  return async (n) => keys.slice(at, (at += n));
}

// The keys of one exact word from every home, newest first, the same way.
function newestOf(homes, word) {
  const sources = [
    indexedNewest(homes.index, homes.KeyRange.only(word)),
    postedNewest(homes.postings, homes.KeyRange, word),
    waitingNewest(homes.waiting, word),
  ];
  const bufs = sources.map(() => ({ keys: [], at: 0, ended: false }));
  return async (n) => {
    const out = [];
    while (out.length < n) {
      for (let i = 0; i < sources.length; i++) {
        const b = bufs[i];
        if (b.at === b.keys.length && !b.ended) {
          b.keys = await sources[i](n);
          b.at = 0;
          b.ended = b.keys.length === 0;
        }
      }
      const live = bufs.filter((b) => b.at < b.keys.length);
      if (!live.length) break;
      const b = live.reduce((x, y) => (newer(y.keys[y.at], x.keys[x.at]) ? y : x));
      out.push(b.keys[b.at++]);
    }
    return out;
  };
}

// How many messages have a term, in every home (for a prefix: entries, one per word it begins).
async function countOf(homes, term) {
  const [indexed, posted] = await Promise.all([
    done(homes.index.count(rangeOf(homes.KeyRange, term))),
    postingCount(homes.postings, homes.KeyRange, term.word, term.prefix),
  ]);
  const waiting = homes.waiting.reduce((n, row) => n + row.words.filter((w) => meets(w, term)).length, 0);
  return indexed + posted + waiting;
}

// The words that begin with a prefix, each once (at most PREFIX_WORDS of them), from every home.
async function wordsWithPrefix(homes, prefix) {
  const indexed = new Promise((resolve, reject) => {
    const found = [];
    const req = homes.index.openKeyCursor(rangeOf(homes.KeyRange, { word: prefix, prefix: true }), 'nextunique');
    req.onsuccess = () => {
      const cursor = req.result;
      if (!cursor || found.length >= PREFIX_WORDS) return resolve(found);
      found.push(cursor.key);
      cursor.continue();
    };
    req.onerror = () => reject(req.error);
  });
  const waiting = homes.waiting.flatMap((row) => row.words.filter((w) => w.startsWith(prefix)));
  const found = await Promise.all([indexed, postingWords(homes.postings, homes.KeyRange, prefix, PREFIX_WORDS)]);
  return [...new Set([...found.flat(), ...waiting])].sort().slice(0, PREFIX_WORDS);
}

// One key per message (a prefix meets several words of one message).
function distinct(keys) {
  const seen = new Set();
  return keys.filter((k) => !seen.has(timeKeyText(k)) && seen.add(timeKeyText(k)));
}

/**
 * The stored rows of the messages that have every term, newest first, at most `limit`, and how
 * many there are in all (null when there are more than were looked at).
 * @param {IDBDatabase} db @param {typeof IDBKeyRange} KeyRange
 * @param {{word: string, prefix: boolean}[]} terms  from words.js `queryTerms`
 */
export async function searchRows(db, KeyRange, terms, { limit }) {
  if (!terms.length) return { rows: [], total: 0 };
  const tx = db.transaction([WORDS, POSTINGS, WAITING_WORDS, MESSAGES]);
  const waiting = await done(tx.objectStore(WAITING_WORDS).getAll());
  const homes = { index: tx.objectStore(WORDS).index(BY_WORD), postings: tx.objectStore(POSTINGS), waiting, KeyRange };
  const byTime = tx.objectStore(MESSAGES).index(BY_TIME);
  const counts = await Promise.all(terms.map((t) => countOf(homes, t)));
  const order = terms.map((term, i) => ({ term, count: counts[i] })).sort((a, b) => a.count - b.count);
  if (order[0].count === 0) return { rows: [], total: 0 };
  const exact = order.filter((o) => !o.term.prefix);
  if (!exact.length) {
    // One word being typed: the newest messages of each word it begins, merged.
    const list = await wordsWithPrefix(homes, order[0].term.word);
    const each = await Promise.all(list.map((w) => newestOf(homes, w)(limit)));
    const keys = distinct(each.flat().sort((a, b) => byTimeKey(b, a))).slice(0, limit);
    const rows = (await Promise.all(keys.map((k) => done(byTime.get(k))))).filter(Boolean);
    return { rows, total: order[0].count <= limit ? rows.length : null };
  }
  // The rarest whole word's messages, newest first, kept when their own words meet every other
  // term, until `limit` are found or SCAN_MAX were looked at.
  const driving = exact[0];
  const others = order.filter((o) => o !== driving).map((o) => o.term);
  const next = newestOf(homes, driving.term.word);
  const rows = [];
  let scanned = 0;
  let matched = 0;
  while (rows.length < limit && scanned < SCAN_MAX) {
    const batch = await next(others.length ? WALK_BATCH : limit - rows.length);
    if (!batch.length) break;
    scanned += batch.length;
    const read = await Promise.all(batch.map((k) => done(byTime.get(k))));
    for (const row of read) {
      if (!row) continue;
      if (others.length && !meetsAll(wordsRowOf(row)?.words ?? [], others)) continue;
      matched++;
      if (rows.length < limit) rows.push(row);
    }
  }
  const total = !others.length ? driving.count : scanned >= driving.count ? matched : null;
  return { rows, total };
}

/**
 * Removes the words of message rows being removed or emptied, in their transaction `tx` (which
 * holds the words, waiting words and postings stores): each row's words row, filed or waiting,
 * and its keys in the postings.
 */
export function dropWords(tx, KeyRange, rows) {
  const words = tx.objectStore(WORDS);
  const waiting = tx.objectStore(WAITING_WORDS);
  const removed = [];
  for (const row of rows) {
    const key = timeKeyOf(row);
    if (!key) continue;
    words.delete(key);
    waiting.delete(key);
    const entry = wordsRowOf(row);
    if (entry) removed.push({ key, words: entry.words });
  }
  if (removed.length) dropPostings(tx.objectStore(POSTINGS), KeyRange, removed);
}

/**
 * Files the oldest `rows` waiting words rows into the word index, in one transaction; resolves to
 * how many were filed.
 */
export async function fileWaitingWords(db, { rows }) {
  const tx = db.transaction([WORDS, WAITING_WORDS], 'readwrite', { durability: 'relaxed' });
  const end = committed(tx);
  const waiting = tx.objectStore(WAITING_WORDS);
  const words = tx.objectStore(WORDS);
  const list = await done(waiting.getAll(null, rows));
  for (const row of list) {
    words.put(row);
    waiting.delete(timeKeyOf(row));
  }
  await end;
  return list.length;
}

/**
 * Gives their words to the next `rows` messages stored before words were kept, oldest first, in
 * one transaction (each commit costs more than many rows do) as postings, reading `slice` of them
 * per task. A message that has its words row already, filed or waiting (stored while the build was
 * under way), is passed over. Resolves to how many were read and whether none is left.
 */
export async function indexOlder(db, KeyRange, { rows = 2000, slice = 100 } = {}) {
  const tx = db.transaction([MESSAGES, WORDS, WAITING_WORDS, POSTINGS, META], 'readwrite', { durability: 'relaxed' });
  const end = committed(tx);
  const meta = tx.objectStore(META);
  const byTime = tx.objectStore(MESSAGES).index(BY_TIME);
  const words = tx.objectStore(WORDS);
  const waiting = tx.objectStore(WAITING_WORDS);
  const at = await done(meta.get(WORDS_BUILT));
  if (at === true) {
    await end;
    return { indexed: 0, finished: true };
  }
  // The [at, seq] of the last message given its words (anything else: from the start).
  let after = Array.isArray(at) ? at : null;
  let indexed = 0;
  let finished = false;
  const postings = postingsOfStep();
  while (indexed < rows && !finished) {
    const asked = Math.min(slice, rows - indexed);
    const batch = await done(byTime.getAll(after === null ? null : KeyRange.lowerBound(after, true), asked));
    const first = timeKeyOf(batch[0]);
    const last = timeKeyOf(batch[batch.length - 1]);
    const range = first && last ? KeyRange.bound(first, last) : null;
    const kept = range ? (await Promise.all([done(words.getAllKeys(range)), done(waiting.getAllKeys(range))])).flat() : [];
    const has = new Set(kept.map(timeKeyText));
    for (const row of batch) {
      const entry = wordsRowOf(row);
      const key = timeKeyOf(row);
      if (entry && !has.has(timeKeyText(key))) postings.add(key, entry.words);
    }
    indexed += batch.length;
    if (batch.length) after = last;
    finished = batch.length < asked;
  }
  await postings.write(tx.objectStore(POSTINGS));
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
