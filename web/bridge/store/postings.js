// The words of the messages the background build reached, kept as postings: one row per word per
// build step, holding the keys ([at, seq], the messages' keys in the time index) of that step's
// messages that have the word. A step writes a few thousand rows where a row per message would
// write an index entry per word, which is most of what the build cost.
//
// A row's key is [word, at, seq, n]: the newest message of the row ([at, seq]) and how many it
// holds, so a word's number of messages is read from keys alone. Its value is a typed array of
// the keys one after the other, oldest first ([at0, seq0, at1, seq1, ...]). The build walks
// messages in time order, so the rows of one word cover times that do not overlap, and the row
// holding a message is the first of its word whose key is not below [word, at, seq].
//
// Every function here issues its requests in the transaction it is given and, where it answers,
// answers through a promise that settles while the transaction is still active.
import { byTimeKey, done, timeKeyText } from './db.js';

const upper = (word) => [word, []];
const before = (a, b) => byTimeKey(a, b) < 0;

/** The range of one word's rows, or (prefix) of every word it begins. */
export const postingRange = (KeyRange, word, prefix = false) =>
  prefix ? KeyRange.bound([word], [word + '\uffff']) : KeyRange.bound([word], upper(word));

// The keys of a row as they are written: in 32 bits each when every one fits (times in seconds
// and arrival numbers do), which halves what the database writes; else as they are.
const fitsU32 = (x) => x >= 0 && x <= 0xffffffff && Number.isInteger(x);
const packed = (list) => (list.every(fitsU32) ? Uint32Array.from(list) : Float64Array.from(list));

// Rows written per task: each put costs the page a structured clone and a message to the database.
const PUTS_PER_TASK = 100;

/**
 * The postings of one build step, gathered as its messages are read (in time order) and written
 * at its end: `add(key, words)` for each message, then `write(store)`, which resolves once the
 * last row is written.
 */
export function postingsOfStep() {
  const byWord = new Map(); // word -> [at0, seq0, at1, seq1, ...]
  return {
    add([at, seq], words) {
      for (const word of words) {
        const list = byWord.get(word);
        if (list) list.push(at, seq);
        else byWord.set(word, [at, seq]);
      }
    },
    async write(store, perTask = PUTS_PER_TASK) {
      // A task issues `perTask` rows, then waits for the rows of the task before it: the database
      // writes one batch while the page readies the next. (A request's promise is made as it is
      // issued: one that is already answered would never call back.)
      let waiting = null;
      let req = null;
      let issued = 0;
      for (const [word, list] of byWord) {
        req = store.put(packed(list), [word, list[list.length - 2], list[list.length - 1], list.length / 2]);
        if (++issued % perTask) continue;
        const mine = done(req);
        await waiting;
        waiting = mine;
      }
      const tail = issued % perTask ? done(req) : null;
      await waiting;
      await tail;
    },
  };
}

/**
 * Takes the messages in `removed` ({ key: [at, seq], words }) out of the postings, in the
 * transaction of `store`: each row that holds any of them is written once, without them, or
 * deleted when none is left. Messages the build never reached are in no row and cost a read.
 */
export function dropPostings(store, KeyRange, removed) {
  const byWord = new Map(); // word -> the keys to remove, as "at seq"
  for (const { key, words } of removed) {
    for (const word of words) {
      let set = byWord.get(word);
      if (!set) byWord.set(word, (set = { keys: new Set(), from: key, to: key }));
      set.keys.add(timeKeyText(key));
      if (before(key, set.from)) set.from = key;
      if (before(set.to, key)) set.to = key;
    }
  }
  for (const [word, { keys, from, to }] of byWord) {
    const req = store.openCursor(KeyRange.bound([word, from[0], from[1]], upper(word)));
    let left = keys.size;
    req.onsuccess = () => {
      const cursor = req.result;
      const held = cursor?.value;
      // Past the newest message to remove: the rest of the word's rows are later still.
      if (!cursor || !left || before(to, [held[0], held[1]])) return;
      const kept = [];
      for (let i = 0; i < held.length; i += 2) {
        if (keys.has(timeKeyText([held[i], held[i + 1]]))) left--;
        else kept.push(held[i], held[i + 1]);
      }
      if (kept.length !== held.length) {
        cursor.delete();
        if (kept.length) store.put(packed(kept), [word, kept[kept.length - 2], kept[kept.length - 1], kept.length / 2]);
      }
      if (left) cursor.continue();
    };
  }
}

/** How many messages the postings hold for a word (or, prefix, for every word it begins). */
export async function postingCount(store, KeyRange, word, prefix = false) {
  const keys = await done(store.getAllKeys(postingRange(KeyRange, word, prefix)));
  let n = 0;
  for (const key of keys) n += key[3];
  return n;
}

/** The distinct words of the postings that begin with `prefix`, in order, at most `max`. */
export function postingWords(store, KeyRange, prefix, max) {
  return new Promise((resolve, reject) => {
    const found = [];
    const req = store.openKeyCursor(postingRange(KeyRange, prefix, true));
    req.onsuccess = () => {
      const cursor = req.result;
      if (!cursor || found.length >= max) return resolve(found);
      const word = cursor.key[0];
      found.push(word);
      cursor.continue(upper(word));
    };
    req.onerror = () => reject(req.error);
  });
}

/**
 * The keys the postings hold for one word, newest first: a function that answers (a promise) the
 * next at most `n` of them, an empty list once there are none left.
 */
export function postedNewest(store, KeyRange, word) {
  let req = null;
  let cursor = null;
  let row = null; // the keys of the row being read, and how far (from its end)
  let at = 0;
  let ended = false;
  const nextRow = () =>
    new Promise((resolve, reject) => {
      if (!req) req = store.openCursor(postingRange(KeyRange, word), 'prev');
      else cursor.continue();
      req.onsuccess = () => {
        cursor = req.result;
        if (!cursor) {
          ended = true;
          return resolve(false);
        }
        row = cursor.value;
        at = row.length;
        resolve(true);
      };
      req.onerror = () => reject(req.error);
    });
  return async (n) => {
    const keys = [];
    while (keys.length < n && !ended) {
      if (!row || at === 0) {
        if (!(await nextRow())) break;
      }
      for (; at > 0 && keys.length < n; at -= 2) keys.push([row[at - 2], row[at - 1]]);
    }
    return keys;
  };
}
