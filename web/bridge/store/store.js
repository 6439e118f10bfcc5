// The per-identity store. Messages and the ids of locally deleted ones live in the identity's
// IndexedDB database (store/message-log.js); contacts, read marks and the inbox catch-up times per
// relay stay small JSON values in local storage.
//
// An older installation kept the whole inbox as one local-storage value (and the deleted ids as
// another); the first use of an identity moves both into its database and then deletes them, which
// also frees the local-storage quota they held.
import { createMessageLog, peerOf } from './message-log.js';
import { withCappedText } from '../protocol/text-cap.js';

export const storeKeys = {
  inbox: (pk) => `kestro.${pk}.inbox`,
  contacts: (pk) => `kestro.${pk}.contacts`,
  read: (pk) => `kestro.${pk}.read`,
  deleted: (pk) => `kestro.${pk}.deleted`,
  caughtUp: (pk) => `kestro.${pk}.inboxCaughtUp`,
};

/**
 * @param {import('../core/storage.js').Storage} storage
 * @param {object} [opts]
 * @param {(state: {ok: boolean, unsaved: number}) => void} [opts.onStorage]  writes refused / all
 *   written again
 * @param {(pk: string, onStorage: Function) => ReturnType<typeof createMessageLog>} [opts.openLog]
 * @param {(pk: string, peer: string, record: object) => boolean} [opts.refuses]  a record not to
 *   store: its conversation or its sender is refused
 * @param {(pk: string, record: object, peer: string) => void} [opts.onRecorded]  a record was added
 * @param {(pk: string, list: object[]) => void} [opts.onContacts]  the contact list was saved
 */
export function createStore(
  storage,
  {
    onStorage = () => {},
    openLog = (pk, tell) => createMessageLog({ pk, onStorage: tell }),
    refuses = () => false,
    onRecorded = () => {},
    onContacts = () => {},
  } = {},
) {
  // Every identity used in this page keeps its log: records held in memory while storage refuses
  // them are retried even after that identity signed out.
  const logs = new Map(); // pk -> { log, ready }

  const readObject = (key) => {
    const value = storage.getJson(key, {});
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  };
  const readList = (key) => {
    const value = storage.getJson(key, []);
    return Array.isArray(value) ? value : [];
  };

  async function importOlder(pk, log) {
    const inboxKey = storeKeys.inbox(pk);
    const deletedKey = storeKeys.deleted(pk);
    if (!storage.getText(inboxKey) && !storage.getText(deletedKey)) return;
    const records = readList(inboxKey)
      .filter((r) => r && typeof r === 'object')
      .map(withCappedText);
    if (await log.importRecords(records, readList(deletedKey))) {
      storage.drop(inboxKey);
      storage.drop(deletedKey);
    }
  }

  // An older installation's inbox is looked for at the first use of an identity in each session.
  function entryFor(pk) {
    let entry = logs.get(pk);
    if (!entry) {
      entry = { log: openLog(pk, onStorage), ready: null, checked: false };
      logs.set(pk, entry);
    }
    if (!entry.checked) {
      entry.checked = true;
      const { log } = entry;
      entry.ready = (entry.ready ?? Promise.resolve()).then(() => importOlder(pk, log)).then(() => log);
    }
    return entry;
  }
  const logOf = (pk) => entryFor(pk).ready;

  return {
    /** Starts using an identity's store (moving an older installation's inbox in). */
    open: (pk) => logOf(pk).then(() => undefined),
    /**
     * Adds a record unless its id is stored or was deleted here, or its conversation or sender is
     * refused; resolves true once it was added. Its text is capped first (in the record itself, so
     * what the caller announces is what is kept).
     */
    async recordMessage(pk, record) {
      const peer = peerOf(record);
      if (refuses(pk, peer, record)) return false;
      const added = await (await logOf(pk)).add(withCappedText(record));
      if (added) onRecorded(pk, record, peer);
      return added;
    },
    /** Every record, oldest first. */
    messages: async (pk) => (await logOf(pk)).all(),
    /** One conversation's records, newest first. */
    messagesWith: async (pk, peer, opts) => (await logOf(pk)).withPeer(peer, opts),
    /** One summary per conversation, newest first. */
    conversations: async (pk) => (await logOf(pk)).conversations(readObject(storeKeys.read(pk))),
    deleteMessage: async (pk, id) => (await logOf(pk)).deleteIds([id]),
    deleteThread: async (pk, peer) => (await logOf(pk)).deletePeer(peer),
    /** Deletes every record a key wrote, in every conversation (its group messages and reactions). */
    async deleteFrom(pk, sender) {
      const log = await logOf(pk);
      const ids = (await log.all()).filter((r) => r.senderPkHex === sender && r.direction !== 'out').map((r) => r.id);
      if (ids.length) await log.deleteIds(ids);
    },
    /** Marks what `author` wrote as rumor `rumorId` deleted (and what comes of it later): the records changed. */
    deleteByAuthor: async (pk, rumorId, author) => (await logOf(pk)).deleteByAuthor(rumorId, author),
    /** The records of one rumor, in any conversation. */
    recordsOfRumor: async (pk, rumorId) => (await logOf(pk)).ofRumor(rumorId),
    /** Removes the records expired by `now` (seconds): {ids, peers} of what went. */
    expire: async (pk, now) => (await logOf(pk)).expire(now),
    /** The stored records with every term, newest first: {records, total}. */
    searchMessages: async (pk, terms, opts) => (await logOf(pk)).search(terms, opts),
    /** Gives their words to the next messages stored before words were kept: {indexed, finished}. */
    indexOlder: async (pk) => (await logOf(pk)).indexOlder(),
    /** How far that is: {done, total, finished}. */
    indexProgress: async (pk) => (await logOf(pk)).indexProgress(),
    /** The earliest expiry among the stored records (seconds), or null. */
    nextExpiry: async (pk) => (await logOf(pk)).nextExpiry(),
    /** Resolves, once the writes queued so far are done, with whether all of them are stored. */
    async settled(pk) {
      const log = await logOf(pk);
      await log.settled();
      return log.unsaved() === 0;
    },
    // The session ended (sign-out or another identity): every record is already committed; the
    // next session looks for an older installation's inbox again.
    drop() {
      for (const entry of logs.values()) entry.checked = false;
    },
    readMarks: (pk) => readObject(storeKeys.read(pk)),
    setReadMarks: (pk, marks) => storage.setJson(storeKeys.read(pk), marks),
    contacts: (pk) => readList(storeKeys.contacts(pk)),
    setContacts(pk, list) {
      storage.setJson(storeKeys.contacts(pk), list);
      onContacts(pk, list);
    },
    caughtUp: (pk) => readObject(storeKeys.caughtUp(pk)),
    setCaughtUp(pk, url, at) {
      const marks = readObject(storeKeys.caughtUp(pk));
      marks[url] = at;
      storage.setJson(storeKeys.caughtUp(pk), marks);
    },
  };
}
