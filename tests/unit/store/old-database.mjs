// A message database as an older version of the program left it: the stores and indexes of
// `version` (1: messages and tombstones; 2 and 3: conversation summaries too; 4 and 5: the expiry
// and rumor indexes; 6: words keyed by [at, id] and the meta store), filled by `fill`.
import { dbName } from '../../../web/bridge/store/db.js';

export async function oldDatabase(pk, version, fill) {
  const db = await new Promise((resolve, reject) => {
    const req = indexedDB.open(dbName(pk), version);
    req.onupgradeneeded = () => {
      const messages = req.result.createObjectStore('messages', { keyPath: 'id' });
      messages.createIndex('byTime', ['at', 'seq']);
      messages.createIndex('byPeer', ['peer', 'at', 'seq']);
      messages.createIndex('inboundByPeer', ['peer', 'inAt']);
      req.result.createObjectStore('tombstones');
      const peers = version >= 2 ? req.result.createObjectStore('peers', { keyPath: 'peer' }) : null;
      if (version >= 4) messages.createIndex('byExpiry', 'exp');
      if (version >= 5) messages.createIndex('byRumor', ['rumor', 'peer'], { unique: true });
      const words = version >= 6 ? req.result.createObjectStore('words', { keyPath: ['at', 'id'] }) : null;
      words?.createIndex('byWord', 'words', { multiEntry: true });
      const meta = version >= 6 ? req.result.createObjectStore('meta') : null;
      fill({ messages, peers, words, meta });
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
  db.close();
}
