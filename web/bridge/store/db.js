// The IndexedDB database of one identity's messages: one row per message record, and the ids of
// locally deleted messages (tombstones).
//
// A row is { id, peer, at, seq, inAt?, record }: `record` is the message record exactly as the
// bridge answers it; `peer` (the conversation, lowercase), `at` (its time as a number) and `seq`
// (arrival order, for records of the same second) exist only to index it; `inAt` is set on
// inbound messages only (not on reactions, which are never unread), so the unread count of a
// conversation is one index count.
//
// Each conversation also has a summary row, kept in the same transactions as its messages:
// { peer, count, lastRow, inCount, firstInAt, lastInAt } (the number of rows, a preview of the
// newest row that is no reaction, and the number and time range of the inbound ones), so the conversation list is read
// in one request however many messages there are. The preview keeps the newest record's fields but
// only the beginning of its text, and its tags only while they are short (a file message's are), so
// reading every summary stays small however long the messages are. Version 1 had no summaries; opening it makes them. Version 2 kept the whole
// newest row; opening it cuts each to its preview.
//
// A row of a message that expires also has `exp` (its expiry, seconds), indexed so the expired
// ones are found without reading the others; rows stored before version 4 have none.
//
// A row of a record that names its rumor also has `rumor` (the rumor id), and the unique index
// `byRumor` on [rumor, peer] holds one row per rumor and conversation, however many gift wraps
// carried it (clients resend a message by wrapping it again). Rows of version 4 and before are
// indexed as the database opens: the first row of a rumor in a conversation gets `rumor`, later
// copies of the same message are removed (their wrap ids kept as tombstones), and a later row that
// differs (a message that claimed another's id, before ids were checked) stays as it is, unindexed.
//
// The words a message is found by (store/words.js) live in a store of their own, one row per
// message that has any: { at, seq, id, words }, keyed by [at, seq] so a word's messages come out of
// its multi-entry index in time order. Every entry of that index holds the key beside the word, so
// the key is two numbers rather than the 64-character id: the index is written several times
// faster. A stored message's words row is written in its transaction into `waitingWords`, the same
// rows with no index (from version 9), and filed into `words` later, many rows a transaction: an
// index entry written alone costs several times one written among thousands, and a message has
// dozens. Search reads the waiting rows as they are; removals take a message out of both. Messages
// stored before version 6 have none: the background build (search-build.js) gives them theirs, as
// postings (postings.js, from version 8), and keeps how far it got in the `meta` store. Version 6
// keyed the rows by [at, id]; opening it empties the store, and the build starts again.
import { conversationOf } from '../../shared/conversation-key.js';
import { hex64 } from '../../shared/key-text.js';
import { KIND_REACTION } from '../../shared/reaction.js';
import { searchableText, wordsOf } from './words.js';

const VERSION = 9;
export const MESSAGES = 'messages';
export const TOMBSTONES = 'tombstones';
export const PEERS = 'peers';
export const BY_TIME = 'byTime';
export const BY_PEER = 'byPeer';
export const INBOUND_BY_PEER = 'inboundByPeer';
export const BY_EXPIRY = 'byExpiry';
export const BY_RUMOR = 'byRumor';
export const WORDS = 'words';
export const BY_WORD = 'byWord';
export const META = 'meta';
export const POSTINGS = 'postings';
export const WAITING_WORDS = 'waitingWords';
// The meta key of the word build's position: the [at, seq] of the last message given its words
// (the build goes in time order), or true once done.
export const WORDS_BUILT = 'wordsBuilt';

export const dbName = (pk) => `kestro.${pk}.messages`;

/** Opens (creating on first use) the message database of one identity. */
export function openMessageDb(pk, factory = globalThis.indexedDB) {
  return new Promise((resolve, reject) => {
    if (!factory) {
      reject(new Error('IndexedDB unavailable'));
      return;
    }
    let req;
    try {
      req = factory.open(dbName(pk), VERSION);
    } catch (e) {
      reject(e);
      return;
    }
    req.onupgradeneeded = (e) => {
      const db = req.result;
      if (e.oldVersion < 1) {
        const messages = db.createObjectStore(MESSAGES, { keyPath: 'id' });
        messages.createIndex(BY_TIME, ['at', 'seq']);
        messages.createIndex(BY_PEER, ['peer', 'at', 'seq']);
        messages.createIndex(INBOUND_BY_PEER, ['peer', 'inAt']);
        db.createObjectStore(TOMBSTONES);
      }
      if (e.oldVersion < 2) {
        const peers = db.createObjectStore(PEERS, { keyPath: 'peer' });
        if (e.oldVersion >= 1) summariseAll(req.transaction.objectStore(MESSAGES), peers);
      } else if (e.oldVersion < 3) {
        shortenSummaries(req.transaction.objectStore(PEERS));
      }
      if (e.oldVersion < 4) req.transaction.objectStore(MESSAGES).createIndex(BY_EXPIRY, 'exp');
      if (e.oldVersion < 5) {
        req.transaction.objectStore(MESSAGES).createIndex(BY_RUMOR, ['rumor', 'peer'], { unique: true });
        if (e.oldVersion >= 1) indexRumors(req.transaction);
      }
      if (e.oldVersion < 7) {
        if (e.oldVersion === 6) db.deleteObjectStore(WORDS);
        db.createObjectStore(WORDS, { keyPath: ['at', 'seq'] }).createIndex(BY_WORD, 'words', { multiEntry: true });
        const meta = e.oldVersion === 6 ? req.transaction.objectStore(META) : db.createObjectStore(META);
        // A new database has no message without its words; one of version 6 builds them again.
        if (e.oldVersion < 1) meta.put(true, WORDS_BUILT);
        else meta.delete(WORDS_BUILT);
      }
      if (e.oldVersion < 8) db.createObjectStore(POSTINGS);
      if (e.oldVersion < 9) db.createObjectStore(WAITING_WORDS, { keyPath: ['at', 'seq'] });
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error('IndexedDB open failed'));
    req.onblocked = () => reject(new Error('IndexedDB open blocked'));
  });
}

/** A request as a promise. */
export const done = (req) =>
  new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });

/** Resolves when the transaction commits, rejects when it aborts (quota, disk, closed database). */
export const committed = (tx) =>
  new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onabort = () => reject(tx.error ?? new Error('transaction aborted'));
  });

const timeOf = (record) => {
  const t = typeof record?.createdAt === 'number' ? record.createdAt : Number(record?.createdAt);
  return Number.isFinite(t) ? t : 0;
};

/** The conversation a record belongs to, the empty text when it names none (a row's `peer`). */
export const peerOf = (record) => conversationOf(record) ?? '';

/**
 * Whether a row is a message of its conversation for its preview and unread count: a reaction is
 * shown under the message it names, and moves neither.
 */
export const isMessageRow = (row) => row?.record?.kind !== KIND_REACTION;

export function rowOf(record, seq) {
  const at = timeOf(record);
  const row = { id: record.id, peer: peerOf(record), at, seq, record };
  if (record.direction === 'in' && record.kind !== KIND_REACTION) row.inAt = at;
  if (Number.isSafeInteger(record.expiresAt)) row.exp = record.expiresAt;
  if (hex64(record.rumorId) === record.rumorId && row.peer) row.rumor = record.rumorId;
  return row;
}

/** The row of the words a message row is found by, or null when it has none. */
export function wordsRowOf(row) {
  if (!timeKeyOf(row)) return null;
  const words = wordsOf(searchableText(row.record));
  return words.length ? { at: row.at, seq: row.seq, id: row.id, words } : null;
}

/** A row's key in the time index, [at, seq], which also keys its words row; null without one. */
export const timeKeyOf = (row) => (Number.isFinite(row?.at) && Number.isFinite(row?.seq) ? [row.at, row.seq] : null);

/** Orders time keys [at, seq] as the time index does. */
export const byTimeKey = (a, b) => a[0] - b[0] || a[1] - b[1];

/** A time key as text, to hold keys in a set. */
export const timeKeyText = (key) => `${key[0]} ${key[1]}`;

/** The key of a row's rumor in its conversation (its tombstone once deleted); null without one. */
export const rumorKeyOf = (row) => (row?.rumor ? `${row.rumor} ${row.peer}` : null);

// Whether two rows hold the same message: copies of one rumor.
const sameMessage = (a, b) =>
  a.record?.senderPkHex === b.record?.senderPkHex && a.record?.kind === b.record?.kind && a.record?.text === b.record?.text;

// Rows stored before the rumor index: see the head of this file.
function indexRumors(tx) {
  const messages = tx.objectStore(MESSAGES);
  const stones = tx.objectStore(TOMBSTONES);
  const first = new Map(); // rumor key -> the row that holds it
  const touched = new Set(); // conversations that lost a row
  const req = messages.openCursor();
  req.onsuccess = () => {
    const cursor = req.result;
    if (cursor) {
      const row = cursor.value;
      const indexed = rowOf(row.record ?? {}, row.seq);
      const key = indexed.rumor && indexed.peer === row.peer ? rumorKeyOf(indexed) : null;
      const held = key ? first.get(key) : undefined;
      if (key && !held) {
        const { senderPkHex, kind, text } = row.record;
        first.set(key, { record: { senderPkHex, kind, text } });
        cursor.update({ ...row, rumor: indexed.rumor });
      } else if (held && sameMessage(held, row)) {
        stones.put(1, row.id);
        touched.add(row.peer);
        cursor.delete();
      }
      cursor.continue();
      return;
    }
    for (const peer of touched) resummarise(tx, peer, globalThis.IDBKeyRange);
  };
}

/** Orders rows by time, then arrival. */
export const byTimeThenSeq = (a, b) => a.at - b.at || a.seq - b.seq;

// Characters of text a conversation's summary keeps of its newest message: more than the list
// shows of it.
export const PREVIEW_CHARS = 200;

// Characters of tag text a preview keeps: enough for a file message's tags (its type, name, size,
// key and digests), which the list shows a line of.
const PREVIEW_TAG_CHARS = 2048;

// The tags when their text is short, else none; counting stops at the bound.
function shortTags(tags) {
  if (!Array.isArray(tags)) return undefined;
  let size = 0;
  for (const tag of tags) {
    if (!Array.isArray(tag)) return undefined;
    for (const value of tag) {
      size += String(value).length;
      if (size > PREVIEW_TAG_CHARS) return undefined;
    }
  }
  return tags;
}

/**
 * What a summary keeps of a row: its order keys and its record, the text cut to `PREVIEW_CHARS`
 * characters (never half of a surrogate pair), the tags only while they are short.
 */
export function previewOf(row) {
  const { tags, ...record } = row.record ?? {};
  const short = shortTags(tags);
  if (short) record.tags = short;
  if (typeof record.text === 'string' && record.text.length > PREVIEW_CHARS) {
    const end = /[\ud800-\udbff]/.test(record.text[PREVIEW_CHARS - 1]) ? PREVIEW_CHARS - 1 : PREVIEW_CHARS;
    record.text = record.text.slice(0, end);
  }
  return { id: row.id, peer: row.peer, at: row.at, seq: row.seq, record };
}

/** A conversation's summary with one more row in it. */
export function withRow(summary, row) {
  const s = summary ?? { peer: row.peer, count: 0, lastRow: null, inCount: 0, firstInAt: null, lastInAt: null };
  s.count++;
  if (isMessageRow(row) && (!s.lastRow || byTimeThenSeq(row, s.lastRow) >= 0)) s.lastRow = previewOf(row);
  if (row.inAt !== undefined) {
    s.inCount++;
    if (s.firstInAt === null || row.inAt < s.firstInAt) s.firstInAt = row.inAt;
    if (s.lastInAt === null || row.inAt > s.lastInAt) s.lastInAt = row.inAt;
  }
  return s;
}

// The summaries of every conversation, from its rows (a database made before summaries existed).
function summariseAll(messages, peers) {
  const summaries = new Map();
  const req = messages.openCursor();
  req.onsuccess = () => {
    const cursor = req.result;
    if (cursor) {
      const row = cursor.value;
      if (row.peer) summaries.set(row.peer, withRow(summaries.get(row.peer), row));
      cursor.continue();
      return;
    }
    for (const summary of summaries.values()) peers.put(summary);
  };
}

// Summaries written while they kept the whole newest row, cut to their previews.
function shortenSummaries(peers) {
  const req = peers.openCursor();
  req.onsuccess = () => {
    const cursor = req.result;
    if (!cursor) return;
    const s = cursor.value;
    if (s.lastRow) cursor.update({ ...s, lastRow: previewOf(s.lastRow) });
    cursor.continue();
  };
}

/**
 * Writes the summary of a conversation again from its rows (after some of them were deleted), in
 * the transaction `tx`; removes it when no row is left.
 */
export function resummarise(tx, peer, KeyRange) {
  const messages = tx.objectStore(MESSAGES);
  const peers = tx.objectStore(PEERS);
  const range = KeyRange.bound([peer, -Infinity], [peer, []]);
  const s = { peer, count: 0, lastRow: null, inCount: 0, firstInAt: null, lastInAt: null };
  const count = messages.index(BY_PEER).count(range);
  count.onsuccess = () => (s.count = count.result);
  // Written once the newest message (reactions passed over) and the inbound range are both read.
  let pending = 2;
  const write = () => {
    if (--pending) return;
    if (s.count > 0) peers.put(s);
    else peers.delete(peer);
  };
  const newest = messages.index(BY_PEER).openCursor(range, 'prev');
  newest.onsuccess = () => {
    const cursor = newest.result;
    if (cursor && !isMessageRow(cursor.value)) return cursor.continue();
    s.lastRow = cursor ? previewOf(cursor.value) : null;
    write();
  };
  const inbound = messages.index(INBOUND_BY_PEER);
  const inCount = inbound.count(range);
  inCount.onsuccess = () => (s.inCount = inCount.result);
  const first = inbound.openKeyCursor(range, 'next');
  first.onsuccess = () => (s.firstInAt = first.result ? first.result.key[1] : null);
  const last = inbound.openKeyCursor(range, 'prev');
  last.onsuccess = () => {
    s.lastInAt = last.result ? last.result.key[1] : null;
    write();
  };
}
