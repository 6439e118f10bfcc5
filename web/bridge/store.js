// The per-identity store: inbox (message records, oldest first), contacts, read marks, the ids of
// locally deleted messages and the inbox catch-up times per relay.
//
// The inbox of the signed-in identity is kept parsed in memory and written back shortly after a
// change (and before any read through this store, before a catch-up time is recorded, at page hide
// and at sign-out), so a catch-up of many gift wraps does not rewrite the whole list once per
// message. The delay grows with the cost of the last write, keeping writes to a small share of the
// time. A page that dies before the write loses nothing for good: the relays deliver those gift
// wraps again, since the catch-up time is only recorded after the write. A change made by another page
// through the same storage drops the parsed copy; records added here and not yet written are laid
// over the other page's list.
const MIN_FLUSH_DELAY_MS = 50;
const MAX_FLUSH_DELAY_MS = 2000;
const FLUSH_COST_FACTOR = 20; // delay = 20 × the last write's duration: writes take ≤ ~5 %

export const storeKeys = {
  inbox: (pk) => `kestro.${pk}.inbox`,
  contacts: (pk) => `kestro.${pk}.contacts`,
  read: (pk) => `kestro.${pk}.read`,
  deleted: (pk) => `kestro.${pk}.deleted`,
  caughtUp: (pk) => `kestro.${pk}.inboxCaughtUp`,
};

const timeOf = (record) => (typeof record?.createdAt === 'number' ? record.createdAt : Number(record?.createdAt) || 0);

export function createStore(storage) {
  let inbox = null; // { pk, list, ids: Set, deleted: Set, pending: record[] }
  let flushTimer = null;
  let flushDelay = MIN_FLUSH_DELAY_MS;

  function load(pk) {
    if (inbox && inbox.pk === pk) return inbox;
    flush();
    const stored = storage.getJson(storeKeys.inbox(pk), []);
    const list = Array.isArray(stored) ? stored.filter((r) => r && typeof r === 'object') : [];
    list.sort((a, b) => timeOf(a) - timeOf(b)); // stable: equal times keep their order
    const deleted = storage.getJson(storeKeys.deleted(pk), []);
    inbox = {
      pk,
      list,
      ids: new Set(list.map((r) => r.id)),
      deleted: new Set(Array.isArray(deleted) ? deleted : []),
      pending: [],
    };
    return inbox;
  }

  function cancelFlush() {
    clearTimeout(flushTimer);
    flushTimer = null;
  }

  function flush() {
    cancelFlush();
    if (inbox?.pending.length) {
      const started = performance.now();
      storage.setJson(storeKeys.inbox(inbox.pk), inbox.list);
      inbox.pending = [];
      const cost = performance.now() - started;
      flushDelay = Math.min(MAX_FLUSH_DELAY_MS, Math.max(MIN_FLUSH_DELAY_MS, cost * FLUSH_COST_FACTOR));
    }
  }

  function insertSorted(list, record) {
    const t = timeOf(record);
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (timeOf(list[mid]) <= t) lo = mid + 1;
      else hi = mid;
    }
    list.splice(lo, 0, record);
  }

  /** Adds a record unless its id is stored or was deleted here; true when it was added. */
  function recordMessage(pk, record) {
    const box = load(pk);
    if (box.ids.has(record.id) || box.deleted.has(record.id)) return false;
    insertSorted(box.list, record);
    box.ids.add(record.id);
    box.pending.push(record);
    if (!flushTimer) flushTimer = setTimeout(flush, flushDelay);
    return true;
  }

  function isDeleted(pk, id) {
    return load(pk).deleted.has(id);
  }

  function messages(pk) {
    const box = load(pk);
    flush();
    return box.list.map((r) => ({ ...r }));
  }

  // Removes the matching records and remembers their ids so relays cannot bring them back.
  function deleteWhere(pk, matches, extraIds = []) {
    const box = load(pk);
    const gone = [...extraIds];
    box.list = box.list.filter((r) => {
      if (!matches(r)) return true;
      gone.push(r.id);
      return false;
    });
    for (const id of gone) {
      if (typeof id !== 'string' || !id) continue;
      box.ids.delete(id);
      box.deleted.add(id);
    }
    box.pending = [];
    cancelFlush();
    storage.setJson(storeKeys.inbox(pk), box.list);
    storage.setJson(storeKeys.deleted(pk), [...box.deleted]);
  }

  // Another page wrote this identity's inbox or deletions: read them again, keep our unwritten ones.
  function onExternalChange(key) {
    if (!inbox || (key !== null && key !== storeKeys.inbox(inbox.pk) && key !== storeKeys.deleted(inbox.pk))) return;
    const { pk, pending } = inbox;
    cancelFlush();
    inbox = null;
    for (const record of pending) recordMessage(pk, record);
  }

  function drop() {
    flush();
    inbox = null;
  }

  const readObject = (key) => {
    const value = storage.getJson(key, {});
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  };
  const readList = (key) => {
    const value = storage.getJson(key, []);
    return Array.isArray(value) ? value : [];
  };

  return {
    recordMessage,
    isDeleted,
    messages,
    deleteMessage: (pk, id) => deleteWhere(pk, (r) => r.id === id, [id]),
    deleteThread: (pk, peer) => deleteWhere(pk, (r) => String(r.peerPkHex ?? '').toLowerCase() === peer),
    flush,
    drop,
    onExternalChange,
    readMarks: (pk) => readObject(storeKeys.read(pk)),
    setReadMarks: (pk, marks) => storage.setJson(storeKeys.read(pk), marks),
    contacts: (pk) => readList(storeKeys.contacts(pk)),
    setContacts: (pk, list) => storage.setJson(storeKeys.contacts(pk), list),
    caughtUp: (pk) => readObject(storeKeys.caughtUp(pk)),
    setCaughtUp(pk, url, at) {
      flush(); // what was received before this mark is written first
      const marks = readObject(storeKeys.caughtUp(pk));
      marks[url] = at;
      storage.setJson(storeKeys.caughtUp(pk), marks);
    },
  };
}
