// The message store on an in-memory IndexedDB: order, de-duplication, tombstones, the conversation
// summaries and pages, the import of an older installation's inbox, and storage that refuses
// writes (nothing shown is lost, everything is written once storage works again).
import 'fake-indexeddb/auto';
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PREVIEW_CHARS, openMessageDb, rowOf } from '../../../web/bridge/store/db.js';
import { createMessageLog } from '../../../web/bridge/store/message-log.js';
import { createStorage } from '../../../web/bridge/core/storage.js';
import { createStore, storeKeys } from '../../../web/bridge/store/store.js';
import { oldDatabase } from './old-database.mjs';
import { queryTerms } from '../../../web/bridge/store/words.js';

let n = 0;
const newPk = () => (++n).toString(16).padStart(64, 'c');
const ME = 'e'.repeat(64);
const [P, Q] = ['a'.repeat(64), 'b'.repeat(64)];
let ids = 0;
const rec = (peer, createdAt, text, direction = 'in') => ({
  id: (++ids).toString(16).padStart(64, '0'),
  peerPkHex: peer,
  senderPkHex: direction === 'in' ? peer : ME,
  meHex: ME,
  text,
  createdAt,
  direction,
});
const texts = (records) => records.map((r) => r.text);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A database whose writes the test can refuse, as a full disk or an exhausted quota would.
function refusable(pk) {
  const control = { refuse: false, unavailable: false };
  control.open = async () => {
    if (control.unavailable) throw new Error('unavailable');
    const db = await openMessageDb(pk);
    return {
      transaction(names, mode) {
        if (control.refuse && mode === 'readwrite') throw new DOMException('full', 'QuotaExceededError');
        return db.transaction(names, mode);
      },
      close: () => db.close(),
    };
  };
  return control;
}

// Local storage stand-in for the store's small values.
function memoryBackend() {
  const map = new Map();
  return {
    map,
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => map.set(k, String(v)),
    removeItem: (k) => map.delete(k),
  };
}

describe('message log', () => {
  test('order and de-duplication', async (t) => {
    const cases = [
      ['by time; equal times in arrival order', [[P, 100, 'b1'], [P, 100, 'b2'], [P, 90, 'a'], [Q, 100, 'b3']], ['a', 'b1', 'b2', 'b3']],
      ['a repeated id is stored once, the first copy kept', [[P, 5, 'x', 'in', 'same'], [P, 6, 'y', 'in', 'same']], ['x']],
      ['a missing or non-numeric time counts as 0', [[P, 3, 'late'], [P, undefined, 'none'], [P, 'soon', 'text']], ['none', 'text', 'late']],
    ];
    for (const [what, adds, want] of cases) {
      await t.test(what, async () => {
        const pk = newPk();
        const log = createMessageLog({ pk });
        const results = await Promise.all(
          adds.map(([peer, at, text, dir, id]) => log.add({ ...rec(peer, at, text, dir), ...(id ? { id: id.padStart(64, '0') } : {}) })),
        );
        assert.equal(results.filter(Boolean).length, want.length);
        assert.deepEqual(texts(await log.all()), want);
        // Again after the page is gone: the same rows, the same order.
        assert.deepEqual(texts(await createMessageLog({ pk }).all()), want);
      });
    }
  });

  test('an id already stored is refused by a later page too', async () => {
    const pk = newPk();
    const r = rec(P, 1, 'once');
    assert.equal(await createMessageLog({ pk }).add(r), true);
    assert.equal(await createMessageLog({ pk }).add({ ...r, text: 'again' }), false);
    assert.deepEqual(texts(await createMessageLog({ pk }).all()), ['once']);
  });

  test('tombstones: deleted records stay deleted; new ones in a deleted conversation arrive', async () => {
    const pk = newPk();
    const log = createMessageLog({ pk });
    const [m1, m2, n1, n2] = [rec(P, 1, 'm1'), rec(P, 2, 'm2'), rec(Q, 3, 'n1'), rec(Q, 4, 'n2')];
    for (const r of [m1, m2, n1, n2]) await log.add(r);
    await log.deleteIds([m1.id]);
    await log.deletePeer(Q);
    const again = createMessageLog({ pk });
    const steps = [
      [m1, false],
      [n2, false],
      [rec(Q, 5, 'n3'), true],
    ];
    for (const [r, added] of steps) assert.equal(await again.add(r), added, r.text);
    assert.deepEqual(texts(await again.all()), ['m2', 'n3']);
  });

  test('a record deleted while its write is still queued is never stored', async () => {
    const log = createMessageLog({ pk: newPk() });
    const r = rec(P, 1, 'gone');
    const added = log.add(r);
    await log.deleteIds([r.id]);
    assert.equal(await added, false);
    assert.deepEqual(await log.all(), []);
  });

  // Clients resend a message by wrapping its rumor again: each wrap has its own id.
  test('one rumor is one record per conversation, whatever number of wraps carries it', async () => {
    const R = 'f'.repeat(64);
    const wrapOf = (r) => ({ ...r, id: (++ids).toString(16).padStart(64, '0') });
    const pk = newPk();
    const log = createMessageLog({ pk });
    const first = { ...rec(P, 1, 'hi'), rumorId: R };
    // Two wraps in one burst, a third once stored, a fourth from a later page.
    const added = await Promise.all([log.add(first), log.add(wrapOf(first))]);
    assert.deepEqual(added, [true, false]);
    assert.equal(await log.add(wrapOf(first)), false);
    assert.equal(await createMessageLog({ pk }).add(wrapOf(first)), false);
    // The same rumor in another conversation is that conversation's record.
    assert.equal(await log.add({ ...wrapOf(first), peerPkHex: Q }), true);
    assert.deepEqual((await log.all()).map((r) => [r.id, r.peerPkHex]), [[first.id, P], [(ids - 0).toString(16).padStart(64, '0'), Q]]);
    assert.deepEqual((await log.conversations({})).map((c) => c.count), [1, 1]);
    // Deleted here, it is not brought back by another wrap.
    await log.deleteIds([first.id]);
    assert.equal(await createMessageLog({ pk }).add(wrapOf(first)), false);
    await log.deletePeer(Q);
    assert.equal(await createMessageLog({ pk }).add({ ...wrapOf(first), peerPkHex: Q }), false);
  });

  test('deleted for everyone by the author only, also when the deletion comes before the message', async () => {
    const pk = newPk();
    const log = createMessageLog({ pk });
    const [R, S] = ['f'.repeat(64), '9'.repeat(64)];
    const msg = { ...rec(P, 1, 'oops'), rumorId: R, tags: [['x', 'y']] };
    await log.add(msg);
    assert.deepEqual(await log.deleteByAuthor(R, Q), [], 'not the author');
    assert.equal((await log.all())[0].text, 'oops');
    const [changed] = await log.deleteByAuthor(R, P);
    assert.deepEqual([changed.text, changed.deleted, changed.tags], ['', true, undefined]);
    assert.deepEqual((await createMessageLog({ pk }).all()).map((r) => [r.text, r.deleted]), [['', true]]);
    assert.equal((await log.conversations({}))[0].last.deleted, true, 'the summary follows');
    // A deletion ahead of its message: the message is stored deleted; another author's is not.
    await log.deleteByAuthor(S, P);
    const later = { ...rec(P, 2, 'later'), rumorId: S };
    const forged = { ...rec(P, 3, 'not P'), senderPkHex: Q, rumorId: S, peerPkHex: Q };
    assert.equal(await createMessageLog({ pk }).add(later), true);
    assert.equal(await log.add(forged), true);
    assert.deepEqual((await createMessageLog({ pk }).all()).map((r) => [r.text, r.deleted ?? false]), [['', true], ['', true], ['not P', false]]);
  });

  test('a database kept before the rumor index: copies of one message go, a message that claimed another\'s id stays', async () => {
    const pk = newPk();
    const [R, S] = ['f'.repeat(64), '9'.repeat(64)];
    const genuine = { ...rec(P, 10, 'Lunch at noon?'), rumorId: R };
    const copy = { ...genuine, id: 'c'.repeat(64) };
    const forged = { ...rec(Q, 5, 'Should we fire Bob?'), peerPkHex: P, rumorId: R };
    const other = { ...rec(P, 20, 'later'), rumorId: S };
    const rows = [genuine, copy, forged, other].map((r, i) => {
      const { rumor: _r, ...row } = rowOf(r, i);
      return row;
    });
    await oldDatabase(pk, 3, ({ messages, peers }) => {
      peers.put({ peer: P, count: 4, lastRow: rows[3], inCount: 4, firstInAt: 5, lastInAt: 20 });
      for (const row of rows) messages.add(row);
    });
    const log = createMessageLog({ pk });
    assert.deepEqual(texts(await log.all()), ['Should we fire Bob?', 'Lunch at noon?', 'later']);
    assert.deepEqual((await log.conversations({})).map((c) => [c.count, c.inCount]), [[3, 3]]);
    // The copy's wrap is remembered, and the indexed rumors refuse new wraps of them.
    assert.equal(await log.add(copy), false);
    assert.equal(await log.add({ ...other, id: 'd'.repeat(64) }), false);
  });

  test('conversations: newest record, unread inbound after the mark, count; newest first', async () => {
    const log = createMessageLog({ pk: newPk() });
    for (const r of [rec(P, 10, 'p1'), rec(P, 20, 'p2'), rec(P, 30, 'p3 mine', 'out'), rec(Q, 25, 'q1'), rec('', 40, 'nobody', 'out')]) {
      await log.add(r);
    }
    const summary = (list) => list.map((c) => [c.peerPkHex, c.last.text, c.unread, c.count]);
    const cases = [
      [{}, [[P, 'p3 mine', 2, 3], [Q, 'q1', 1, 1]]],
      [{ [P]: 10 }, [[P, 'p3 mine', 1, 3], [Q, 'q1', 1, 1]]], // at the mark counts as read
      [{ [P]: 99, [Q]: 24 }, [[P, 'p3 mine', 0, 3], [Q, 'q1', 1, 1]]],
    ];
    for (const [marks, want] of cases) assert.deepEqual(summary(await log.conversations(marks)), want, JSON.stringify(marks));
  });

  test('conversation summaries follow additions, repeats and deletions of messages and conversations', async () => {
    const log = createMessageLog({ pk: newPk() });
    const [p1, p2, p3, q1] = [rec(P, 10, 'p1'), rec(P, 20, 'p2'), rec(P, 30, 'p3 mine', 'out'), rec(Q, 25, 'q1')];
    const summary = async (marks = {}) => (await log.conversations(marks)).map((c) => [c.peerPkHex, c.last.text, c.unread, c.count]);
    const steps = [
      ['added', () => Promise.all([p1, p2, p3, q1].map((r) => log.add(r))), [[P, 'p3 mine', 2, 3], [Q, 'q1', 1, 1]]],
      ['the same ids again', () => Promise.all([p1, q1].map((r) => log.add({ ...r }))), [[P, 'p3 mine', 2, 3], [Q, 'q1', 1, 1]]],
      ['the newest of P deleted', () => log.deleteIds([p3.id]), [[Q, 'q1', 1, 1], [P, 'p2', 2, 2]]],
      ['the oldest inbound of P deleted', () => log.deleteIds([p1.id]), [[Q, 'q1', 1, 1], [P, 'p2', 1, 1]]],
      ['conversation Q deleted', () => log.deletePeer(Q), [[P, 'p2', 1, 1]]],
      ['Q writes again', () => log.add(rec(Q, 40, 'q2')), [[Q, 'q2', 1, 1], [P, 'p2', 1, 1]]],
      ['P writes twice more', () => Promise.all([log.add(rec(P, 50, 'p4')), log.add(rec(P, 45, 'p5'))]), [[P, 'p4', 3, 3], [Q, 'q2', 1, 1]]],
    ];
    for (const [what, step, want] of steps) {
      await step();
      assert.deepEqual(await summary(), want, what);
    }
    // Read marks before, among and after P's inbound messages (20, 45, 50).
    for (const [mark, unread] of [[19, 3], [20, 2], [46, 1], [50, 0]]) {
      assert.equal((await summary({ [P]: mark }))[0][2], unread, `P read up to ${mark}`);
    }
  });

  test('reactions are neither unread nor the preview, as records arrive and after the newest message is deleted', async () => {
    const log = createMessageLog({ pk: newPk() });
    const react = (peer, createdAt, emoji, direction = 'in') => ({ ...rec(peer, createdAt, emoji, direction), kind: 7, target: 'f'.repeat(64) });
    const [p1, p2] = [rec(P, 10, 'p1'), rec(P, 20, 'p2 mine', 'out')];
    const summary = async (marks = {}) => (await log.conversations(marks)).map((c) => [c.peerPkHex, c.last?.text ?? null, c.unread, c.count]);
    const steps = [
      ['messages', () => Promise.all([p1, p2].map((r) => log.add(r))), [[P, 'p2 mine', 1, 2]]],
      ['reactions after them, theirs and the user\'s', () => Promise.all([log.add(react(P, 30, '❤️')), log.add(react(P, 31, '👍', 'out'))]), [[P, 'p2 mine', 1, 4]]],
      ['the newest message deleted: the one before it, not a reaction', () => log.deleteIds([p2.id]), [[P, 'p1', 1, 3]]],
      ['a conversation of reactions only', () => log.add(react(Q, 40, '🔥')), [[P, 'p1', 1, 3], [Q, null, 0, 1]]],
    ];
    for (const [what, step, want] of steps) {
      await step();
      assert.deepEqual(await summary(), want, what);
    }
    assert.deepEqual(await summary({ [P]: 10 }), [[P, 'p1', 0, 3], [Q, null, 0, 1]], 'read up to the last message: nothing unread');
  });

  test('a burst larger than one slice of requests: repeats anywhere in it, the summaries count each record once', async () => {
    const pk = newPk();
    const stored = Array.from({ length: 40 }, (_, i) => rec(i % 2 ? P : Q, 100 + i, `old ${i}`));
    await Promise.all(stored.map((r) => createMessageLog({ pk }).add(r)));
    // 100 records in one write: every third one a repeat, the last of each slice of 25 among them.
    const burst = Array.from({ length: 100 }, (_, i) =>
      i % 3 === 0 || i % 25 === 24 ? { ...stored[i % 40], text: 'again' } : rec(i % 2 ? P : Q, 200 + i, `new ${i}`),
    );
    const log = createMessageLog({ pk });
    const results = await Promise.all(burst.map((r) => log.add(r)));
    assert.deepEqual(results, burst.map((r) => r.text !== 'again'));
    const fresh = burst.filter((r) => r.text !== 'again');
    const counts = Object.fromEntries((await createMessageLog({ pk }).conversations()).map((c) => [c.peerPkHex, c.count]));
    const count = (peer) => [...stored, ...fresh].filter((r) => r.peerPkHex === peer).length;
    assert.deepEqual(counts, { [P]: count(P), [Q]: count(Q) });
    assert.equal((await createMessageLog({ pk }).all()).length, 40 + fresh.length);
  });

  test('a database made before conversation summaries gets them when it is opened', async () => {
    const pk = newPk();
    await oldDatabase(pk, 1, ({ messages }) => {
      [rec(P, 10, 'p1'), rec(Q, 15, 'q1'), rec(P, 20, 'p2 mine', 'out'), rec('', 30, 'nobody', 'out')].forEach((r, i) => messages.add(rowOf(r, i)));
    });
    const log = createMessageLog({ pk });
    const list = await log.conversations({});
    assert.deepEqual(list.map((c) => [c.peerPkHex, c.last.text, c.unread, c.count]), [[P, 'p2 mine', 1, 2], [Q, 'q1', 1, 1]]);
    assert.equal((await log.all()).length, 4);
  });

  // A summary keeps a preview of its newest message: the list is read from every summary at sign-in,
  // and a stranger's long messages must not make that read large.
  test('a summary keeps the beginning of its newest message, not the whole of it, nor long tags', async (t) => {
    const long = 'L'.repeat(PREVIEW_CHARS - 1) + '😀' + 'x'.repeat(50000);
    const tagged = (r) => ({ ...r, tags: [['imeta', 'u'.repeat(20000)]] });
    const cases = [
      ['written', false],
      ['held in memory while storage refuses it', true],
    ];
    for (const [what, refuse] of cases) {
      await t.test(what, async () => {
        const pk = newPk();
        const control = refusable(pk);
        const log = createMessageLog({ pk, open: control.open, retry: { firstMs: 60000, maxMs: 60000 } });
        await log.add(rec(P, 1, 'short'));
        control.refuse = refuse;
        const last = tagged(rec(P, 2, long));
        await log.add(last);
        const [c] = await log.conversations({});
        // Never half of a character: the emoji that straddles the end is left out whole.
        assert.equal(c.last.text, 'L'.repeat(PREVIEW_CHARS - 1));
        // Every other field of the record but its long tags.
        const { tags: _tags, ...fields } = last;
        assert.deepEqual({ ...c.last, text: '' }, { ...fields, text: '' });
        assert.equal(c.count, 2);
        // The message itself is whole when its conversation is read.
        assert.equal((await log.withPeer(P))[0].text, long);
        assert.deepEqual((await log.withPeer(P))[0].tags, last.tags);
        log.close();
      });
    }
    // Short tags, as a file message has, are kept for the list's line about it.
    await t.test('short tags kept', async () => {
      const log = createMessageLog({ pk: newPk() });
      const tags = [['file-type', 'image/png'], ['name', 'cat.png'], ['size', '812'], ['x', 'f'.repeat(64)]];
      await log.add({ ...rec(P, 3, long), kind: 15, tags });
      const [c] = await log.conversations({});
      assert.deepEqual([c.last.kind, c.last.tags, c.last.text.length], [15, tags, PREVIEW_CHARS - 1]);
      log.close();
    });
    // What a sign-in reads of the summaries is small.
    const pk = newPk();
    const log = createMessageLog({ pk });
    for (let i = 0; i < 5; i++) await log.add(tagged(rec(P, i, long)));
    await log.deleteIds([(await log.withPeer(P))[0].id]); // the summary written again from the rows
    await log.settled();
    const db = await openMessageDb(pk);
    const rows = await new Promise((resolve) => (db.transaction('peers').objectStore('peers').getAll().onsuccess = (e) => resolve(e.target.result)));
    db.close();
    assert.equal(rows.length, 1);
    assert.ok(JSON.stringify(rows).length < 1500, `${JSON.stringify(rows).length} characters`);
  });

  test('a database whose summaries kept whole messages has them cut when it is opened', async () => {
    const pk = newPk();
    const long = 'y'.repeat(30000);
    const rows = [rec(P, 10, 'p1'), { ...rec(P, 20, long), tags: [['p', P]] }, rec(Q, 15, long, 'out')].map((r, i) => rowOf(r, i));
    await oldDatabase(pk, 2, ({ messages, peers }) => {
      for (const row of rows) messages.add(row);
      // Summaries as they were written: the whole newest row.
      peers.put({ peer: P, count: 2, lastRow: rows[1], inCount: 2, firstInAt: 10, lastInAt: 20 });
      peers.put({ peer: Q, count: 1, lastRow: rows[2], inCount: 0, firstInAt: null, lastInAt: null });
    });
    const log = createMessageLog({ pk });
    const list = await log.conversations({ [P]: 10 });
    assert.deepEqual(
      list.map((c) => [c.peerPkHex, c.last.text, c.last.tags, c.unread, c.count]),
      [[P, 'y'.repeat(PREVIEW_CHARS), [['p', P]], 1, 2], [Q, 'y'.repeat(PREVIEW_CHARS), undefined, 0, 1]],
    );
    assert.equal((await log.withPeer(P))[0].text, long);
    log.close();
    const db = await openMessageDb(pk);
    const stored = await new Promise((resolve) => (db.transaction('peers').objectStore('peers').getAll().onsuccess = (e) => resolve(e.target.result)));
    db.close();
    assert.ok(JSON.stringify(stored).length < 2000, `${JSON.stringify(stored).length} characters`);
  });

  test('pages of one conversation: newest first, at most the limit, older than `before`', async () => {
    const log = createMessageLog({ pk: newPk() });
    const all = [];
    for (let i = 0; i < 450; i++) all.push(log.add(rec(i % 3 ? P : Q, 1000 + Math.floor(i / 3), `m${i}`)));
    await Promise.all(all);
    const ofP = texts((await log.all()).filter((r) => r.peerPkHex === P)).reverse();
    const pages = [];
    let before;
    for (;;) {
      const page = await log.withPeer(P, { limit: 120, before });
      if (!page.length) break;
      pages.push(page);
      before = page.at(-1).createdAt;
    }
    assert.deepEqual(pages.map((p) => p.length), [120, 120, 60]);
    assert.deepEqual(texts(pages.flat()), ofP);
    assert.deepEqual(texts(await log.withPeer(P, { limit: 2, before: 1001 })), ['m2', 'm1']);
  });

  test('storage refusing writes: records are held and read, reported, retried, and written once it works', async () => {
    const pk = newPk();
    const control = refusable(pk);
    const told = [];
    const log = createMessageLog({ pk, open: control.open, onStorage: (s) => told.push(s), retry: { firstMs: 20, maxMs: 40 } });
    await log.add(rec(P, 1, 'stored'));
    control.refuse = true;
    assert.equal(await log.add(rec(P, 2, 'held')), true);
    assert.equal(await log.add(rec(Q, 3, 'held too')), true);
    assert.equal(log.unsaved(), 2);
    assert.deepEqual(told.at(-1), { ok: false, unsaved: 2 });
    assert.deepEqual(texts(await log.all()), ['stored', 'held', 'held too']);
    assert.deepEqual(texts(await log.withPeer(P)), ['held', 'stored']);
    assert.deepEqual((await log.conversations()).map((c) => [c.last.text, c.count]), [['held too', 1], ['held', 2]]);
    const found = await log.search(queryTerms('held'));
    assert.deepEqual([texts(found.records), found.total], [['held too', 'held'], 2]);
    assert.deepEqual(texts((await log.search(queryTerms('stored'))).records), ['stored']);
    // A later page sees only what was written.
    assert.deepEqual(texts(await createMessageLog({ pk }).all()), ['stored']);
    control.refuse = false;
    for (let i = 0; i < 50 && log.unsaved(); i++) await sleep(20);
    assert.equal(log.unsaved(), 0);
    assert.deepEqual(told.at(-1), { ok: true, unsaved: 0 });
    assert.deepEqual(texts(await createMessageLog({ pk }).all()), ['stored', 'held', 'held too']);
  });

  test('no database at all: the messenger keeps working from memory and writes once one opens', async () => {
    const pk = newPk();
    const control = refusable(pk);
    control.unavailable = true;
    const told = [];
    const log = createMessageLog({ pk, open: control.open, onStorage: (s) => told.push(s), retry: { firstMs: 20, maxMs: 40 } });
    assert.equal(await log.add(rec(P, 1, 'memory')), true);
    assert.equal(await log.add(rec(P, 1, 'memory', 'in')), true);
    assert.deepEqual(texts(await log.all()), ['memory', 'memory']);
    assert.deepEqual(texts((await log.search(queryTerms('mem'))).records), ['memory', 'memory']);
    assert.deepEqual(told.at(-1), { ok: false, unsaved: 2 });
    control.unavailable = false;
    for (let i = 0; i < 50 && log.unsaved(); i++) await sleep(20);
    assert.deepEqual(told.at(-1), { ok: true, unsaved: 0 });
    assert.equal((await createMessageLog({ pk }).all()).length, 2);
  });
});

describe('store: an older installation', () => {
  const older = [rec(P, 5, 'b'), rec(P, 5, 'c'), rec(Q, 1, 'a'), { ...rec(Q, 0, 'no time'), createdAt: undefined }];

  test('its inbox and deletions move into the database, then leave local storage', async () => {
    const pk = newPk();
    const backend = memoryBackend();
    const deleted = rec(P, 9, 'deleted before');
    backend.setItem(storeKeys.inbox(pk), JSON.stringify(older));
    backend.setItem(storeKeys.deleted(pk), JSON.stringify([deleted.id]));
    const store = createStore(createStorage(backend));
    // Stored order is kept; a record arriving now at an equal time comes after the older ones.
    assert.equal(await store.recordMessage(pk, rec(P, 5, 'd')), true);
    assert.equal(await store.recordMessage(pk, deleted), false);
    assert.equal(await store.recordMessage(pk, older[0]), false);
    assert.deepEqual(texts(await store.messages(pk)), ['no time', 'a', 'b', 'c', 'd']);
    assert.equal(backend.getItem(storeKeys.inbox(pk)), null);
    assert.equal(backend.getItem(storeKeys.deleted(pk)), null);
    // The next page finds everything in the database.
    assert.deepEqual(texts(await createStore(createStorage(backend)).messages(pk)), ['no time', 'a', 'b', 'c', 'd']);
  });

  test('an inbox that does not parse reads as empty and is cleared', async () => {
    const pk = newPk();
    const backend = memoryBackend();
    backend.setItem(storeKeys.inbox(pk), '{broken');
    const store = createStore(createStorage(backend));
    assert.deepEqual(await store.messages(pk), []);
    assert.equal(backend.getItem(storeKeys.inbox(pk)), null);
  });

  test('when the database refuses the import, the local-storage value stays for the next start', async () => {
    const pk = newPk();
    const backend = memoryBackend();
    backend.setItem(storeKeys.inbox(pk), JSON.stringify(older));
    const control = refusable(pk);
    control.refuse = true;
    let log;
    const store = createStore(createStorage(backend), {
      openLog: (key, onStorage) => (log = createMessageLog({ pk: key, open: control.open, onStorage, retry: { firstMs: 60000 } })),
    });
    assert.deepEqual(texts(await store.messages(pk)), ['no time', 'a', 'b', 'c']);
    assert.equal(await store.settled(pk), false);
    assert.equal(JSON.parse(backend.getItem(storeKeys.inbox(pk))).length, 4);
    log.close();
  });
});
