// The IndexedDB database of one identity's messages: one row per message record, and the ids of
// locally deleted messages (tombstones).
//
// A row is { id, peer, at, seq, inAt?, record }: `record` is the message record exactly as the
// bridge answers it; `peer` (the conversation, lowercase), `at` (its time as a number) and `seq`
// (arrival order, for records of the same second) exist only to index it; `inAt` is set on
// inbound rows only, so the unread count of a conversation is one index count.
const VERSION = 1;
export const MESSAGES = 'messages';
export const TOMBSTONES = 'tombstones';
export const BY_TIME = 'byTime';
export const BY_PEER = 'byPeer';
export const INBOUND_BY_PEER = 'inboundByPeer';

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
    req.onupgradeneeded = () => {
      const db = req.result;
      const messages = db.createObjectStore(MESSAGES, { keyPath: 'id' });
      messages.createIndex(BY_TIME, ['at', 'seq']);
      messages.createIndex(BY_PEER, ['peer', 'at', 'seq']);
      messages.createIndex(INBOUND_BY_PEER, ['peer', 'inAt']);
      db.createObjectStore(TOMBSTONES);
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
  return row;
}

/** Orders rows by time, then arrival. */
export const byTimeThenSeq = (a, b) => a.at - b.at || a.seq - b.seq;
