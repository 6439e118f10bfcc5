// One identity's messages in IndexedDB: records added in arrival order, de-duplicated by id and by
// rumor and conversation (one message wrapped again is the same message) against what is stored
// and what was deleted, read whole, by conversation (newest first, paged) or as one
// summary per conversation.
//
// Writes are serialised in one chain: records that arrive while a transaction runs join the next
// one (up to a hundred each), so a burst of messages costs a few transactions, not one each. `add`
// resolves only after the record's transaction committed (to the operating system: a page or
// engine that dies loses nothing), or, when storage refused it (quota, disk full, no database),
// after the record is held in memory. Held records are read like stored ones, retried with a
// growing delay, and reported through `onStorage` until they are written; nothing stored is ever
// dropped to make room.
//
// A message's words are written with it as a waiting row (db.js) and filed into the word index
// later, FILE_ROWS at a time: once that many wait, or FILE_AFTER_MS after the first of them, off
// the path of any message.
import {
  BY_EXPIRY,
  BY_PEER,
  BY_RUMOR,
  BY_TIME,
  INBOUND_BY_PEER,
  MESSAGES,
  PEERS,
  POSTINGS,
  TOMBSTONES,
  WAITING_WORDS,
  WORDS,
  byTimeThenSeq,
  committed,
  done,
  isMessageRow,
  openMessageDb,
  peerOf,
  previewOf,
  resummarise,
  rowOf,
  rumorKeyOf,
  withRow,
  wordsRowOf,
} from './db.js';
import { hex64 } from '../../shared/key-text.js';
import { meetsAll } from './words.js';
import { dropWords, fileWaitingWords, indexOlder, indexProgress, searchRows } from './search-index.js';

const FIRST_RETRY_MS = 1000;
const MAX_RETRY_MS = 30000;
const PAGE = 200;
// Records per write transaction: a catch-up's burst is written in several, so announcing a
// transaction's records does not hold the page for long. Each conversation's summary is read and
// written once per transaction, so fewer, larger transactions cost less.
const TX_ROWS = 100;
// A write that starts within BURST_MS of the end of the last one belongs to a burst (a catch-up):
// it gathers records for up to GATHER_MS, or until it holds TX_ROWS, before it starts, since every
// transaction reads and writes the summary of each conversation it touches. A lone message is
// written at once.
const BURST_MS = 50;
const GATHER_MS = 100;
// Records whose requests are set up in one task: a transaction stays open across its requests'
// callbacks, so its adds go out a slice at a time, from the callback of the previous slice's last.
const ADDS_PER_TASK = 25;
// Waiting words rows filed into the word index per transaction, and the longest a row waits: the
// longer, the more rows a filing of quiet days' messages shares its cost with (a search reads the
// waiting rows whole, and there are never many).
export const FILE_ROWS = 200;
const FILE_AFTER_MS = 5 * 60000;

// The mark a deletion for everyone leaves: rumor `rumorId` by `author` is deleted.
const deletionKey = (rumorId, author) =>
  hex64(rumorId) === rumorId && typeof author === 'string' && author ? `deleted ${rumorId} ${author}` : null;

// A record its author deleted: what it said goes, the record stays in its place.
function deletedForm(record) {
  record.text = '';
  record.deleted = true;
  delete record.tags;
  return record;
}

/**
 * @param {object} opts
 * @param {string} opts.pk  the identity
 * @param {() => Promise<IDBDatabase>} [opts.open]  opens the identity's database
 * @param {typeof IDBKeyRange} [opts.KeyRange]
 * @param {(state: {ok: boolean, unsaved: number}) => void} [opts.onStorage]  told when writes
 *   start being refused (with the number of records held in memory) and when all are written again
 * @param {{rows?: number, afterMs?: number}} [opts.filing]  when waiting words are filed: once
 *   `rows` wait, or `afterMs` after the first
 */
export function createMessageLog({ pk, open = () => openMessageDb(pk), KeyRange = globalThis.IDBKeyRange, onStorage = () => {}, retry = {}, filing = {} }) {
  const fileRows = filing.rows ?? FILE_ROWS;
  const fileAfter = filing.afterMs ?? FILE_AFTER_MS;
  const firstRetry = retry.firstMs ?? FIRST_RETRY_MS;
  const maxRetry = retry.maxMs ?? MAX_RETRY_MS;
  let dbPromise = null;
  let chain = Promise.resolve();
  let batch = null; // the batch new records join, until it starts or a deletion is queued behind it
  const queued = new Set(); // ids waiting in a batch
  const held = new Map(); // id -> row refused by storage, kept here and retried
  const tombstones = new Set(); // ids deleted here: never stored again
  const failedDeletions = [];
  let retryTimer = null;
  let retryDelay = firstRetry;
  let lastWriteEnd = -Infinity;
  let gathering = null; // { batch, resolve }: the batch waiting for more records, and its start
  let refusing = false;
  let waitingWords = 0; // words rows written since the last filing
  let fileTimer = null;
  let filingNow = null;
  let closed = false;
  // Arrival order among records of the same second; imported records keep their old order before it.
  const seqBase = Date.now() * 1000;
  let seqNext = 0;

  function db() {
    if (!dbPromise) {
      dbPromise = open().then(async (d) => {
        d.onversionchange = () => d.close();
        d.onclose = () => (dbPromise = null);
        // Tombstones are few (what the user deleted): kept in memory, one read per opening.
        const ids = await done(d.transaction(TOMBSTONES).objectStore(TOMBSTONES).getAllKeys());
        for (const id of ids) tombstones.add(id);
        // Rows an earlier session left waiting.
        fileLater(0);
        return d;
      });
      dbPromise.catch(() => (dbPromise = null));
    }
    return dbPromise;
  }

  function forgetDb() {
    const was = dbPromise;
    dbPromise = null;
    was?.then((d) => d.close()).catch(() => {});
  }

  // Counts `rows` more waiting words rows and files them when enough wait, else sees that they
  // are filed in time.
  function fileLater(rows) {
    waitingWords += rows;
    if (closed) return;
    if (waitingWords >= fileRows) fileWords();
    else fileInTime();
  }

  function fileInTime() {
    if (closed || fileTimer) return;
    fileTimer = setTimeout(fileWords, fileAfter);
    fileTimer.unref?.(); // under Node (tests), a waiting filing keeps no process alive
  }

  /**
   * Files every waiting words row into the word index, FILE_ROWS a transaction; resolves to how
   * many were filed. A filing that fails leaves the rows waiting (searched as they are) for the next.
   */
  function fileWords() {
    clearTimeout(fileTimer);
    fileTimer = null;
    filingNow ??= (async () => {
      let filed = 0;
      try {
        const d = await db();
        let n;
        do {
          n = await fileWaitingWords(d, { rows: fileRows });
          filed += n;
        } while (n === fileRows);
      } catch {
        // storage refused: the rows wait for the next filing
      } finally {
        waitingWords = Math.max(0, waitingWords - filed);
        filingNow = null;
        // Rows written while this filing ran, or left by one that failed, are filed in time.
        if (waitingWords > 0) fileInTime();
      }
      return filed;
    })();
    return filingNow;
  }

  function enqueue(entry) {
    if (!batch || batch.length >= TX_ROWS) {
      const mine = (batch = []);
      chain = chain.then(async () => {
        if (batch === mine && mine.length < TX_ROWS && Date.now() - lastWriteEnd < BURST_MS) {
          await new Promise((resolve) => {
            gathering = { batch: mine, resolve };
            setTimeout(resolve, GATHER_MS);
          });
          gathering = null;
        }
        if (batch === mine) batch = null;
        try {
          return await writeRows(mine);
        } finally {
          lastWriteEnd = Date.now();
        }
      });
    }
    batch.push(entry);
    if (gathering?.batch === batch && batch.length >= TX_ROWS) gathering.resolve();
  }

  function enqueueStep(step) {
    batch = null; // records added after this step are written after it
    chain = chain.then(step);
  }

  // Whether a row's id, or its rumor in its conversation, waits in a batch or is held in memory.
  const pending = (row) => {
    if (queued.has(row.id) || held.has(row.id)) return true;
    const key = rumorKeyOf(row);
    return key !== null && (queued.has(key) || [...held.values()].some((h) => rumorKeyOf(h) === key));
  };
  const queue = (row) => {
    queued.add(row.id);
    const key = rumorKeyOf(row);
    if (key) queued.add(key);
  };
  const unqueue = (row) => {
    queued.delete(row.id);
    const key = rumorKeyOf(row);
    if (key) queued.delete(key);
  };
  const buried = (row) => tombstones.has(row.id) || (row.rumor !== undefined && tombstones.has(rumorKeyOf(row)));

  /**
   * Adds a record unless its id, or its rumor in its conversation, is stored, deleted, held or
   * queued; resolves true when added.
   */
  function add(record) {
    if (typeof record?.id !== 'string' || !record.id) return Promise.resolve(false);
    const row = rowOf(record, seqBase + seqNext);
    if (pending(row)) return Promise.resolve(false);
    seqNext++;
    queue(row);
    return new Promise((resolve) => enqueue({ row, resolve }));
  }

  async function writeRows(entries, before) {
    if (!entries.length && !before) return true;
    const found = new Set(); // entries already stored or deleted
    let wordRows = 0;
    try {
      const d = await db();
      const tx = d.transaction([MESSAGES, TOMBSTONES, PEERS, WAITING_WORDS], 'readwrite', { durability: 'relaxed' });
      const end = committed(tx);
      const messages = tx.objectStore(MESSAGES);
      before?.(messages, tx.objectStore(TOMBSTONES));
      const fresh = [];
      const byPeer = new Map(); // peer -> its entries in this transaction
      for (const entry of entries) {
        if (buried(entry.row)) {
          found.add(entry);
          continue;
        }
        // A message its author deleted for everyone before it arrived here is kept as deleted.
        if (tombstones.has(deletionKey(entry.row.rumor, entry.row.record?.senderPkHex))) deletedForm(entry.row.record);
        fresh.push(entry);
        const peer = entry.row.peer;
        if (!peer) continue;
        if (!byPeer.has(peer)) byPeer.set(peer, []);
        byPeer.get(peer).push(entry);
      }
      // `add` refuses an id that is stored, and the rumor index a rumor the conversation holds: that
      // refusal is the duplicate check, one request each.
      // Only refusals are answered in script; every other add succeeded once the next is answered.
      const addOne = (entry) => {
        const req = messages.add(entry.row);
        req.onerror = (e) => {
          if (req.error?.name !== 'ConstraintError') return;
          e.preventDefault();
          e.stopPropagation();
          found.add(entry);
        };
        return req;
      };
      // Requests run in order: when the summaries are read, every add above has been answered.
      // The words of the rows added go in with them.
      const summarise = () => {
        const peers = tx.objectStore(PEERS);
        const words = tx.objectStore(WAITING_WORDS);
        for (const [peer, list] of byPeer) {
          const req = peers.get(peer);
          req.onsuccess = () => {
            const rows = list.filter((entry) => !found.has(entry)).map((entry) => entry.row);
            if (!rows.length) return;
            for (const row of rows) {
              const wordRow = wordsRowOf(row);
              if (!wordRow) continue;
              words.put(wordRow);
              wordRows++;
            }
            let summary = req.result;
            for (const row of rows) summary = withRow(summary, row);
            peers.put(summary);
          };
        }
      };
      let next = 0;
      const issue = () => {
        try {
          const stop = Math.min(next + ADDS_PER_TASK, fresh.length);
          let last = null;
          for (; next < stop; next++) last = addOne(fresh[next]);
          if (next < fresh.length) {
            last.addEventListener('success', issue);
            last.addEventListener('error', issue);
          } else summarise();
        } catch {
          // the transaction ended (aborted): `end` rejects
        }
      };
      issue();
      await end;
    } catch {
      forgetDb();
      for (const entry of entries) {
        unqueue(entry.row);
        if (found.has(entry)) entry.resolve?.(false);
        else {
          held.set(entry.row.id, entry.row);
          entry.resolve?.(true);
        }
      }
      refused();
      return false;
    }
    for (const entry of entries) {
      unqueue(entry.row);
      held.delete(entry.row.id);
      entry.resolve?.(!found.has(entry));
    }
    if (held.size === 0 && failedDeletions.length === 0) written();
    if (wordRows) fileLater(wordRows);
    return true;
  }

  function refused() {
    refusing = true;
    onStorage({ ok: false, unsaved: held.size });
    if (!retryTimer) {
      retryTimer = setTimeout(retryNow, retryDelay);
      retryDelay = Math.min(maxRetry, retryDelay * 2);
    }
  }

  function written() {
    retryDelay = firstRetry;
    if (!refusing) return;
    refusing = false;
    clearTimeout(retryTimer);
    retryTimer = null;
    onStorage({ ok: true, unsaved: 0 });
  }

  function retryNow() {
    retryTimer = null;
    for (const op of failedDeletions.splice(0)) enqueueStep(() => runDeletion(op));
    const rows = [...held.values()];
    if (rows.length) enqueueStep(() => writeRows(rows.map((row) => ({ row }))));
  }

  // Deletions take what is still only in memory out at once, then remove the stored rows and keep
  // their ids as tombstones, so a relay that delivers them again does not bring them back.
  function remove(op) {
    for (const id of op.ids ?? []) tombstones.add(id);
    for (const [id, row] of held) if (matches(op, row)) held.delete(id);
    if (batch) {
      for (let i = batch.length - 1; i >= 0; i--) {
        if (!matches(op, batch[i].row)) continue;
        unqueue(batch[i].row);
        batch[i].resolve?.(false);
        batch.splice(i, 1);
      }
    }
    enqueueStep(() => runDeletion(op));
    return chain;
  }

  const matches = (op, row) => (op.peer !== undefined ? row.peer === op.peer : op.ids.includes(row.id));

  /**
   * Marks the records of rumor `rumorId` that `author` wrote as deleted by their author (text and
   * tags gone, `deleted` set), in every conversation; one that comes later is stored so. Resolves
   * to the records changed.
   */
  function deleteByAuthor(rumorId, author) {
    const key = deletionKey(rumorId, author);
    if (!key) return Promise.resolve([]);
    tombstones.add(key);
    const changed = [];
    for (const row of held.values()) {
      if (row.rumor === rumorId && row.record?.senderPkHex === author && !row.record.deleted) changed.push(deletedForm(row.record));
    }
    enqueueStep(async () => {
      try {
        const d = await db();
        const tx = d.transaction([MESSAGES, TOMBSTONES, PEERS, WORDS, WAITING_WORDS, POSTINGS], 'readwrite');
        const end = committed(tx);
        const messages = tx.objectStore(MESSAGES);
        tx.objectStore(TOMBSTONES).put(1, key);
        const req = messages.index(BY_RUMOR).getAll(KeyRange.bound([rumorId], [rumorId, []]));
        req.onsuccess = () => {
          const unsaid = req.result.filter((row) => row.record?.senderPkHex === author && !row.record.deleted);
          dropWords(tx, KeyRange, unsaid);
          for (const row of unsaid) {
            messages.put({ ...row, record: deletedForm(row.record) });
            changed.push(row.record);
            resummarise(tx, row.peer, KeyRange);
          }
        };
        await end;
      } catch {
        // storage unreadable: what is held in memory was marked above, and the mark is kept for
        // the records still to come
      }
    });
    return chain.then(() => changed);
  }

  /** The records of one rumor (every conversation's), stored or held. */
  async function ofRumor(rumorId) {
    let rows = [];
    try {
      rows = await done((await readTx()).index(BY_RUMOR).getAll(KeyRange.bound([rumorId], [rumorId, []])));
    } catch {
      // storage unreadable: held records only
    }
    return [...rows, ...heldRows((row) => row.rumor === rumorId)].map((row) => row.record);
  }

  // A deleted id, or rumor in its conversation, is never stored again.
  function bury(stones, key) {
    if (!key) return;
    tombstones.add(key);
    stones.put(1, key);
  }

  async function runDeletion(op) {
    try {
      const d = await db();
      const tx = d.transaction([MESSAGES, TOMBSTONES, PEERS, WORDS, WAITING_WORDS, POSTINGS], 'readwrite');
      const end = committed(tx);
      const messages = tx.objectStore(MESSAGES);
      const stones = tx.objectStore(TOMBSTONES);
      const gone = []; // the rows removed, whose words go once all are read
      if (op.peer !== undefined) {
        const req = messages.index(BY_PEER).openCursor(KeyRange.bound([op.peer, -Infinity], [op.peer, []]));
        req.onsuccess = () => {
          const cursor = req.result;
          if (!cursor) return dropWords(tx, KeyRange, gone);
          bury(stones, cursor.primaryKey);
          bury(stones, rumorKeyOf(cursor.value));
          gone.push(cursor.value);
          cursor.delete();
          cursor.continue();
        };
        tx.objectStore(PEERS).delete(op.peer);
      } else {
        const touched = new Set(); // conversations that lose a row
        let last = null;
        for (const id of op.ids) {
          const row = messages.get(id);
          row.onsuccess = () => {
            if (!row.result) return;
            if (row.result.peer) touched.add(row.result.peer);
            gone.push(row.result);
            bury(stones, rumorKeyOf(row.result));
          };
          messages.delete(id);
          last = stones.put(1, id);
        }
        if (last)
          last.onsuccess = () => {
            dropWords(tx, KeyRange, gone);
            touched.forEach((peer) => resummarise(tx, peer, KeyRange));
          };
      }
      await end;
    } catch {
      forgetDb();
      failedDeletions.push(op);
      refused();
    }
  }

  /** Resolves once every write queued so far has committed or been held. */
  const settled = () => chain;

  async function readTx() {
    await chain;
    const d = await db();
    return d.transaction(MESSAGES).objectStore(MESSAGES);
  }

  const heldRows = (keep = () => true) => [...held.values()].filter(keep);

  /** Every record, oldest first. */
  async function all() {
    let rows = [];
    try {
      rows = await done((await readTx()).index(BY_TIME).getAll());
    } catch {
      // storage unreadable: what is held in memory is all there is
    }
    const extra = heldRows();
    if (extra.length) rows = [...rows, ...extra].sort(byTimeThenSeq);
    return rows.map((row) => row.record);
  }

  /** One conversation's records, newest first: at most `limit`, older than `before` when given. */
  async function withPeer(peer, { limit = PAGE, before } = {}) {
    const upper = before === undefined ? [peer, []] : [peer, before];
    let rows = [];
    try {
      const index = (await readTx()).index(BY_PEER);
      const range = KeyRange.bound([peer, -Infinity], upper, false, true);
      // The key `limit` rows back from the newest bounds one read of the whole page, so a page
      // costs two requests rather than one per row.
      const oldest = await new Promise((resolve, reject) => {
        const req = index.openKeyCursor(range, 'prev');
        let moved = false;
        req.onsuccess = () => {
          const cursor = req.result;
          if (!cursor) return resolve(null);
          if (moved || limit <= 1) return resolve(cursor.key);
          moved = true;
          cursor.advance(limit - 1);
        };
        req.onerror = () => reject(req.error);
      });
      const page = oldest === null ? range : KeyRange.bound(oldest, upper, false, true);
      rows = (await done(index.getAll(page))).reverse().slice(0, limit);
    } catch {
      // storage unreadable: held records only
    }
    const extra = heldRows((row) => row.peer === peer && (before === undefined || row.at < before));
    const list = extra.length ? [...rows, ...extra].sort((a, b) => byTimeThenSeq(b, a)).slice(0, limit) : rows;
    return list.map((row) => row.record);
  }

  /**
   * One entry per conversation, newest first: a preview of its newest record (see `previewOf`),
   * its number of records, of inbound records and of inbound records later than the read mark.
   * Read from the summaries, with one index count for each conversation whose read mark lies
   * among its inbound messages.
   */
  async function conversations(readMarks = {}) {
    const entries = new Map();
    const markOf = (peer) => Number(readMarks[peer]) || 0;
    try {
      await chain;
      const tx = (await db()).transaction([MESSAGES, PEERS]);
      const inbound = tx.objectStore(MESSAGES).index(INBOUND_BY_PEER);
      await new Promise((resolve, reject) => {
        tx.oncomplete = () => resolve();
        tx.onabort = () => reject(tx.error);
        const req = tx.objectStore(PEERS).getAll();
        req.onsuccess = () => {
          for (const s of req.result) {
            const mark = markOf(s.peer);
            const entry = { peerPkHex: s.peer, lastRow: s.lastRow, unread: 0, count: s.count, inCount: s.inCount };
            entries.set(s.peer, entry);
            // Only a conversation read part of the way needs its unread messages counted.
            if (s.lastInAt === null || s.lastInAt <= mark) continue;
            if (s.firstInAt > mark) {
              entry.unread = s.inCount;
              continue;
            }
            const unread = inbound.count(KeyRange.bound([s.peer, mark], [s.peer, Infinity], true, false));
            unread.onsuccess = () => (entry.unread = unread.result);
          }
        };
      });
    } catch {
      entries.clear(); // storage unreadable: held records only
    }
    for (const row of held.values()) {
      if (!row.peer) continue;
      let entry = entries.get(row.peer);
      if (!entry) entries.set(row.peer, (entry = { peerPkHex: row.peer, lastRow: null, unread: 0, count: 0, inCount: 0 }));
      entry.count++;
      if (row.inAt !== undefined) entry.inCount++;
      if (row.inAt !== undefined && row.at > markOf(row.peer)) entry.unread++;
      if (isMessageRow(row) && (!entry.lastRow || byTimeThenSeq(row, entry.lastRow) > 0)) entry.lastRow = previewOf(row);
    }
    return [...entries.values()]
      .sort((a, b) => byTimeThenSeq(b.lastRow ?? { at: 0, seq: 0 }, a.lastRow ?? { at: 0, seq: 0 }))
      .map(({ peerPkHex, lastRow, unread, count, inCount }) => ({ peerPkHex, last: lastRow?.record ?? null, unread, count, inCount }));
  }

  /**
   * The records that expired by `now` (seconds), removed with their conversations' summaries kept;
   * resolves to their ids and conversations. Like a deletion, an expired id is never stored again.
   */
  async function expire(now) {
    let rows = [];
    try {
      const index = (await readTx()).index(BY_EXPIRY);
      rows = await done(index.getAll(KeyRange.upperBound(now)));
    } catch {
      // storage unreadable: only what is held in memory can be looked at
    }
    rows = [...rows, ...heldRows((row) => row.exp !== undefined && row.exp <= now)];
    if (!rows.length) return { ids: [], peers: [] };
    const ids = [...new Set(rows.map((row) => row.id))];
    await remove({ ids });
    return { ids, peers: [...new Set(rows.map((row) => row.peer).filter(Boolean))] };
  }

  /**
   * The records that have every term (words.js `queryTerms`), stored or held, newest first: at
   * most `limit`, with how many there are in all (null when more than were looked at).
   */
  async function search(terms, { limit = PAGE } = {}) {
    let found = { rows: [], total: 0 };
    try {
      await chain;
      found = await searchRows(await db(), KeyRange, terms, { limit });
    } catch {
      // storage unreadable: held records only
    }
    const extra = heldRows((row) => meetsAll(wordsRowOf(row)?.words ?? [], terms));
    const rows = extra.length ? [...found.rows, ...extra].sort((a, b) => byTimeThenSeq(b, a)).slice(0, limit) : found.rows;
    const total = found.total === null ? null : found.total + extra.length;
    return { records: rows.map((row) => row.record), total };
  }

  /** The earliest expiry (seconds) of a stored or held record, or null when none expires. */
  async function nextExpiry() {
    let next = null;
    try {
      const cursor = await done((await readTx()).index(BY_EXPIRY).openKeyCursor());
      if (cursor) next = cursor.key;
    } catch {
      // storage unreadable
    }
    for (const row of held.values()) if (row.exp !== undefined && (next === null || row.exp < next)) next = row.exp;
    return next;
  }

  /**
   * Moves an older installation's records and deletions in. Records keep their stored order;
   * resolves true once they are committed (false when held in memory for a later retry).
   */
  function importRecords(records, deletedIds = []) {
    const entries = [];
    records.forEach((record, i) => {
      if (typeof record?.id !== 'string' || !record.id) return;
      const row = rowOf(record, i);
      if (pending(row)) return;
      queue(row);
      entries.push({ row });
    });
    const ids = deletedIds.filter((id) => typeof id === 'string' && id);
    for (const id of ids) tombstones.add(id);
    let ok = false;
    enqueueStep(async () => {
      ok = await writeRows(entries, (_messages, stones) => {
        for (const id of ids) stones.put(1, id);
      });
    });
    return chain.then(() => ok);
  }

  return {
    add,
    all,
    withPeer,
    conversations,
    importRecords,
    deleteIds: (ids) => remove({ ids }),
    deletePeer: (peer) => remove({ peer }),
    deleteByAuthor,
    ofRumor,
    expire,
    nextExpiry,
    search,
    indexOlder: async (opts) => indexOlder(await db(), KeyRange, opts),
    fileWords,
    indexProgress: async () => indexProgress(await db(), KeyRange),
    settled,
    unsaved: () => held.size,
    close() {
      closed = true;
      clearTimeout(retryTimer);
      retryTimer = null;
      clearTimeout(fileTimer);
      fileTimer = null;
      forgetDb();
    },
  };
}

export { peerOf };
