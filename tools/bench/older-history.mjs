// Stores a long history in a signed-out page the way an older installation left it: its records
// put in local storage as that version kept them, then moved into the database by the bridge at a
// sign-in. A value holds at most about 10,000 records (local storage takes about 5 million
// characters per origin), so a longer history is moved in over several sign-ins, as several older
// inboxes would be. Throws unless every record ended up stored. Resolves once the store has filed
// their words (it files them in the background, in batches): moving in happens once, so the
// sign-ins measured after it would not meet that filing in a user's days.

import { FILE_ROWS } from '../../web/bridge/store/message-log.js';

/**
 * @param {import('playwright-core').Page} page  a page of the app, signed out
 * @param {{me: string, mnemonic: string, list: object[], contacts: string[], chunk?: number}} history
 */
export async function storeOlderHistory(page, { me, mnemonic, list, contacts, chunk = 10000 }) {
  let stored = 0;
  for (let i = 0; i < list.length; i += chunk) {
    stored = await page.evaluate(
      async ({ me, contacts, m, part }) => {
        localStorage.setItem(`kestro.${me}.inbox`, JSON.stringify(part));
        localStorage.setItem(`kestro.${me}.contacts`, JSON.stringify(contacts));
        await ostravelle.invoke('init', { mnemonic: m });
        const r = await ostravelle.invoke('conversations');
        await ostravelle.invoke('signOut');
        return r.conversations.reduce((n, c) => n + c.count, 0);
      },
      { me, contacts, m: mnemonic, part: list.slice(i, i + chunk) },
    );
  }
  if (stored !== list.length) throw new Error(`stored ${stored} of ${list.length}`);
  await page.evaluate(async ({ me, fileRows }) => {
    const db = await new Promise((resolve, reject) => {
      const req = indexedDB.open(`kestro.${me}.messages`);
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    const waiting = () => new Promise((resolve) => (db.transaction('waitingWords').objectStore('waitingWords').count().onsuccess = (e) => resolve(e.target.result)));
    // Fewer than a filing's worth are left waiting for their time, as on any day.
    const deadline = performance.now() + 600000;
    while ((await waiting()) >= fileRows) {
      if (performance.now() > deadline) throw new Error('the words of the moved history were never filed');
      await new Promise((r) => setTimeout(r, 250));
    }
    db.close();
  }, { me, fileRows: FILE_ROWS });
}
