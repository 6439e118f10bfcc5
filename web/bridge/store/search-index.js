// Finding stored messages by their words (the `words` store of db.js), and giving its words to each
// message stored before words were kept.
//
// A term's messages come out of the word index as keys [at, id], in time order for one word. A
// search starts from its rarest term and narrows the candidates by each other term: by that term's
// keys while it is about as rare, by the candidates' own words once it is much commoner (a common
// word's keys cost more to read than a few hundred rows).
import { BY_WORD, MESSAGES, META, WORDS, WORDS_BUILT, committed, done, wordsRowOf } from './db.js';
import { meets } from './words.js';

// A term whose messages outnumber the candidates by more than this is checked on their words.
const CHECK_RATIO = 4;
// A prefix that begins more entries than this (one letter typed) is matched as the whole word.
const PREFIX_CAP = 20000;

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

/**
 * The stored rows of the messages that have every term, newest first, at most `limit`, and how
 * many there are in all.
 * @param {IDBDatabase} db @param {typeof IDBKeyRange} KeyRange
 * @param {{word: string, prefix: boolean}[]} terms  from words.js `queryTerms`
 */
export async function searchRows(db, KeyRange, terms, { limit }) {
  if (!terms.length) return { rows: [], total: 0 };
  const tx = db.transaction([WORDS, MESSAGES]);
  const words = tx.objectStore(WORDS);
  const index = words.index(BY_WORD);
  let counts = await Promise.all(terms.map((t) => done(index.count(rangeOf(KeyRange, t)))));
  // A prefix of one or two letters begins too many words to be read whole while typing.
  const wide = terms.map((t, i) => t.prefix && counts[i] > PREFIX_CAP);
  if (wide.some(Boolean)) {
    terms = terms.map((t, i) => (wide[i] ? { word: t.word, prefix: false } : t));
    counts = await Promise.all(terms.map((t, i) => (wide[i] ? done(index.count(rangeOf(KeyRange, t))) : counts[i])));
  }
  const order = terms.map((term, i) => ({ term, count: counts[i] })).sort((a, b) => a.count - b.count);
  if (order[0].count === 0) return { rows: [], total: 0 };
  const [first, ...rest] = order;
  let keys;
  let total;
  if (!rest.length && !first.term.prefix) {
    // One whole word: its newest entries are its newest messages.
    keys = await newestKeys(index, rangeOf(KeyRange, first.term), limit);
    total = first.count;
  } else {
    keys = await done(index.getAllKeys(rangeOf(KeyRange, first.term)));
    if (first.term.prefix) keys = distinct(keys);
    let i = 0;
    for (; i < rest.length && keys.length && rest[i].count <= keys.length * CHECK_RATIO; i++) {
      const other = await done(index.getAllKeys(rangeOf(KeyRange, rest[i].term)));
      const has = new Set(other.map((k) => k[1]));
      keys = keys.filter((k) => has.has(k[1]));
    }
    const left = rest.slice(i).map((r) => r.term);
    if (left.length && keys.length) {
      const rows = await Promise.all(keys.map((k) => done(words.get(k))));
      keys = keys.filter((_k, j) => left.every((t) => rows[j]?.words.some((w) => meets(w, t))));
    }
    total = keys.length;
    keys = keys.sort((a, b) => b[0] - a[0] || (a[1] < b[1] ? 1 : -1)).slice(0, limit);
  }
  const messages = tx.objectStore(MESSAGES);
  const rows = await Promise.all(keys.map((k) => done(messages.get(k[1]))));
  return { rows: rows.filter(Boolean), total };
}

/**
 * Gives their words to the next `rows` messages stored before words were kept, in one transaction,
 * the words of `slice` messages worked out per task. Resolves to how many were read and whether
 * none is left.
 */
export async function indexOlder(db, KeyRange, { rows = 200, slice = 50 } = {}) {
  const tx = db.transaction([MESSAGES, WORDS, META], 'readwrite', { durability: 'relaxed' });
  const end = committed(tx);
  const meta = tx.objectStore(META);
  const words = tx.objectStore(WORDS);
  const at = await done(meta.get(WORDS_BUILT));
  if (at === true) {
    await end;
    return { indexed: 0, finished: true };
  }
  const range = typeof at === 'string' ? KeyRange.lowerBound(at, true) : null;
  const batch = await done(tx.objectStore(MESSAGES).getAll(range, rows));
  for (let i = 0; i < batch.length; i += slice) {
    let last = null;
    for (const row of batch.slice(i, i + slice)) {
      const entry = wordsRowOf(row);
      if (entry) last = words.put(entry);
    }
    if (last && i + slice < batch.length) await done(last);
  }
  const finished = batch.length < rows;
  meta.put(finished ? true : batch[batch.length - 1].id, WORDS_BUILT);
  await end;
  return { indexed: batch.length, finished };
}

/** How far the build is: messages given their words so far, of all stored. */
export async function indexProgress(db, KeyRange) {
  const tx = db.transaction([MESSAGES, META]);
  const messages = tx.objectStore(MESSAGES);
  const [at, total] = await Promise.all([done(tx.objectStore(META).get(WORDS_BUILT)), done(messages.count())]);
  if (at === true) return { done: total, total, finished: true };
  const before = typeof at === 'string' ? await done(messages.count(KeyRange.upperBound(at))) : 0;
  return { done: before, total, finished: false };
}
