// The IndexedDB database of one identity's messages: one row per message record, and the ids of
// locally deleted messages (tombstones).
//
// A row is { id, peer, at, seq, inAt?, record }: `record` is the message record exactly as the
// bridge answers it; `peer` (the conversation, lowercase), `at` (its time as a number) and `seq`
// (arrival order, for records of the same second) exist only to index it; `inAt` is set on
// inbound rows only, so the unread count of a conversation is one index count.
//
// Each conversation also has a summary row, kept in the same transactions as its messages:
// { peer, count, lastRow, inCount, firstInAt, lastInAt } (the number of rows, a preview of the
// newest row, and the number and time range of the inbound ones), so the conversation list is read
// in one request however many messages there are. The preview keeps the newest record's fields but
// only the beginning of its text, and its tags only while they are short (a file message's are), so
// reading every summary stays small however long the messages are. Version 1 had no summaries; opening it makes them. Version 2 kept the whole
// newest row; opening it cuts each to its preview.
//
// A row of a message that expires also has `exp` (its expiry, seconds), indexed so the expired
// ones are found without reading the others; rows stored before version 4 have none.
const VERSION = 4;
export const MESSAGES = 'messages';
export const TOMBSTONES = 'tombstones';
export const PEERS = 'peers';
export const BY_TIME = 'byTime';
export const BY_PEER = 'byPeer';
export const INBOUND_BY_PEER = 'inboundByPeer';
export const BY_EXPIRY = 'byExpiry';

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

/** The conversation a record belongs to: its peer, or for an inbound one without, its sender. */
export function peerOf(record) {
  const peer = String(record?.peerPkHex ?? '').toLowerCase();
  if (peer) return peer;
  return record?.direction === 'in' ? String(record?.senderPkHex ?? '').toLowerCase() : '';
}

export function rowOf(record, seq) {
  const at = timeOf(record);
  const row = { id: record.id, peer: peerOf(record), at, seq, record };
  if (record.direction === 'in') row.inAt = at;
  if (Number.isSafeInteger(record.expiresAt)) row.exp = record.expiresAt;
  return row;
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
  if (!s.lastRow || byTimeThenSeq(row, s.lastRow) >= 0) s.lastRow = previewOf(row);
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
  const newest = messages.index(BY_PEER).openCursor(range, 'prev');
  newest.onsuccess = () => (s.lastRow = newest.result ? previewOf(newest.result.value) : null);
  const inbound = messages.index(INBOUND_BY_PEER);
  const inCount = inbound.count(range);
  inCount.onsuccess = () => (s.inCount = inCount.result);
  const first = inbound.openKeyCursor(range, 'next');
  first.onsuccess = () => (s.firstInAt = first.result ? first.result.key[1] : null);
  const last = inbound.openKeyCursor(range, 'prev');
  last.onsuccess = () => {
    s.lastInAt = last.result ? last.result.key[1] : null;
    if (s.count > 0) peers.put(s);
    else peers.delete(peer);
  };
}
