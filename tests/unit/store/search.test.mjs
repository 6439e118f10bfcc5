// Finding stored messages by their words on an in-memory IndexedDB: which messages a query finds
// (case, accents, Cyrillic, Chinese, Japanese, several words, a word being typed), that deleted and
// expired messages are not found, and the background build that gives their words to the messages
// an older version stored.
import 'fake-indexeddb/auto';
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createMessageLog } from '../../../web/bridge/store/message-log.js';
import { queryTerms } from '../../../web/bridge/store/words.js';
import { snippetOf } from '../../../web/bridge/store/search-snippet.js';
import { createSearchBuild } from '../../../web/bridge/store/search-build.js';
import { oldDatabase } from './old-database.mjs';
import { dbName, rowOf } from '../../../web/bridge/store/db.js';

let n = 0;
const newPk = () => (++n).toString(16).padStart(64, 'd');
const ME = 'e'.repeat(64);
const [P, Q] = ['a'.repeat(64), 'b'.repeat(64)];
let ids = 0;
const rec = (text, extra = {}) => ({
  id: (++ids).toString(16).padStart(64, '0'),
  peerPkHex: P,
  senderPkHex: P,
  meHex: ME,
  text,
  createdAt: 1000 + ids,
  direction: 'in',
  ...extra,
});
const shown = (r) => (r.kind === 15 ? r.tags.find((t) => t[0] === 'name')[1] : r.text);
const find = async (log, query) => (await log.search(queryTerms(query), { limit: 50 })).records.map(shown);

describe('message search', () => {
  for (const filed of [false, true]) {
    test(`a table of queries finds exactly the messages with every word, newest first (words ${filed ? 'filed' : 'waiting'})`, async () => {
      const log = createMessageLog({ pk: newPk() });
      const texts = [
        'Meet me at the Café tonight',
        'the cafeteria is closed',
        'Привет! Как дела у Алёны?',
        '我们明天去北京看长城',
        '東京タワーに行きました',
        'Ελληνικά: καλημέρα κόσμος',
        'naïve résumé, São Paulo',
      ];
      for (const t of texts) await log.add(rec(t));
      // Not found by their text: a reaction, a timer notice, a file without a name (its text is an address).
      await log.add(rec('café', { kind: 7, target: 'c'.repeat(64) }));
      await log.add(rec('Messages in this chat now disappear: café', { timer: 3600 }));
      await log.add(rec('https://files.example/cafe-abc', { kind: 15, tags: [['file-type', 'image/jpeg']] }));
      await log.add(rec('https://files.example/xyz', { kind: 15, tags: [['file-type', 'application/pdf'], ['name', 'Café menu.pdf']] }));
      // The seven texts and the file's name have words.
      if (filed) assert.equal(await log.fileWords(), 8);
      const cases = [
        ['cafe', ['Café menu.pdf', 'the cafeteria is closed', 'Meet me at the Café tonight']],
        ['CAFÉ ', ['Café menu.pdf', 'Meet me at the Café tonight']],
        ['café tonight', ['Meet me at the Café tonight']],
        ['tonight meet', ['Meet me at the Café tonight']],
        ['the caf', ['the cafeteria is closed', 'Meet me at the Café tonight']],
        ['cafe closed dinner', []],
        ['привет', ['Привет! Как дела у Алёны?']],
        ['ДЕЛА', ['Привет! Как дела у Алёны?']],
        ['АЛЕНЫ', ['Привет! Как дела у Алёны?']],
        ['北京', ['我们明天去北京看长城']],
        ['北京长城', []],
        ['去北京', ['我们明天去北京看长城']],
        ['长城', ['我们明天去北京看长城']],
        ['京', ['東京タワーに行きました', '我们明天去北京看长城']],
        ['東京', ['東京タワーに行きました']],
        ['タワー', ['東京タワーに行きました']],
        ['ワタ', []],
        ['ΚΑΛΗΜΕΡΑ', ['Ελληνικά: καλημέρα κόσμος']],
        ['κοσμος', ['Ελληνικά: καλημέρα κόσμος']],
        ['naive resume sao', ['naïve résumé, São Paulo']],
        ['+ - ?', []],
      ];
      for (const [query, expected] of cases) assert.deepEqual(await find(log, query), expected, query);
      log.close();
    });
  }

  test('waiting words are filed on their own: once enough wait, and in time when few do', async () => {
    const pk = newPk();
    const log = createMessageLog({ pk, filing: { rows: 3, afterMs: 50 } });
    for (let i = 0; i < 7; i++) await log.add(rec(`pebble ${i}`));
    const db = await new Promise((resolve, reject) => {
      const req = indexedDB.open(dbName(pk));
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    const count = (store) => new Promise((resolve) => (db.transaction(store).objectStore(store).count().onsuccess = (e) => resolve(e.target.result)));
    for (let waited = 0; (await count('waitingWords')) > 0; waited += 20) {
      assert.ok(waited < 10000, 'the waiting words were never filed');
      await new Promise((r) => setTimeout(r, 20));
    }
    assert.equal(await count('words'), 7);
    assert.equal((await log.search(queryTerms('pebble'), { limit: 50 })).total, 7);
    db.close();
    log.close();
  });

  test('the snippet marks the matched words where they stand in the text, as offsets', () => {
    const cases = [
      ['Meet me at the Café tonight', 'cafe', 'Meet me at the Café tonight', ['Café']],
      ['我们明天去北京看长城', '北京', '我们明天去北京看长城', ['北京']],
      ['x'.repeat(100) + ' café\nau lait ' + 'y'.repeat(300), 'cafe lait', null, ['café', 'lait']],
    ];
    for (const [text, query, snippet, marked] of cases) {
      const s = snippetOf(text, queryTerms(query));
      if (snippet !== null) assert.equal(s.snippet, snippet);
      else assert.ok(s.snippet.startsWith('…') && s.snippet.endsWith('…') && !s.snippet.includes('\n'), s.snippet);
      assert.deepEqual(s.marks.map(([a, b]) => s.snippet.slice(a, b)), marked, query);
    }
  });

  // Where a message's words are kept: written with it, or by the background build over what an
  // older version stored.
  const homes = [
    ['stored with their words', async (records) => {
      const log = createMessageLog({ pk: newPk() });
      for (const r of records) await log.add(r);
      return log;
    }],
    ['stored with their words, filed', async (records) => {
      const log = createMessageLog({ pk: newPk() });
      for (const r of records) await log.add(r);
      assert.equal(await log.fileWords(), records.length);
      return log;
    }],
    ['given their words by the build', async (records) => {
      const pk = newPk();
      await oldDatabase(pk, 5, ({ messages }) => records.forEach((r, i) => messages.put(rowOf(r, i))));
      const log = createMessageLog({ pk });
      assert.equal((await log.indexOlder()).finished, true);
      return log;
    }],
  ];

  for (const [home, open] of homes) {
    test(`deleted, deleted-for-everyone, blocked and expired messages are not found (${home})`, async () => {
      const kept = rec('lunch kept');
      const gone = rec('lunch deleted here');
      const unsaid = rec('lunch unsaid', { rumorId: '1'.repeat(64) });
      const expiring = rec('lunch disappearing', { expiresAt: 5000 });
      const blocked = rec('lunch from a blocked one', { peerPkHex: Q, senderPkHex: Q });
      const log = await open([kept, gone, unsaid, expiring, blocked]);
      assert.equal((await find(log, 'lunch')).length, 5);
      await log.deleteIds([gone.id]);
      await log.deleteByAuthor(unsaid.rumorId, P);
      await log.deletePeer(Q);
      assert.deepEqual((await log.expire(6000)).ids, [expiring.id]);
      assert.deepEqual(await find(log, 'lunch'), ['lunch kept']);
      // Their words went with them: the count is of what is stored.
      assert.equal((await log.search(queryTerms('lunch'), { limit: 50 })).total, 1);
      assert.deepEqual(await find(log, 'lunch kep'), ['lunch kept']);
      log.close();
    });
  }

  test('a word found in every home comes out newest first, counted once each, and a removal takes only its own message', async () => {
    const pk = newPk();
    // Older messages, every third one about a kayak, plus one the build must pass over because it
    // was stored with its words while the build was under way.
    const old = Array.from({ length: 30 }, (_, i) => rec(i % 3 ? `river walk ${i}` : `kayak trip ${i}`, { createdAt: 5000 + 2 * i }));
    // A sender's clock can say anything: a time that is no whole number of seconds is kept as it is.
    old.push(rec('kayak odd clock', { createdAt: -1.5 }));
    await oldDatabase(pk, 5, ({ messages }) => old.forEach((r, i) => messages.put(rowOf(r, i))));
    const log = createMessageLog({ pk });
    // Arrived late with old times, between the older ones: one filed into the word index, one
    // still waiting to be.
    const filed = rec('kayak filed news', { createdAt: 5043 });
    await log.add(filed);
    assert.equal(await log.fileWords(), 1);
    const late = rec('kayak late news', { createdAt: 5031 });
    await log.add(late);
    assert.deepEqual(await log.indexOlder({ rows: 12 }), { indexed: 12, finished: false });
    assert.deepEqual(await log.indexOlder(), { indexed: 21, finished: true });
    const found = await log.search(queryTerms('kayak '), { limit: 6 });
    assert.equal(found.total, 13);
    assert.deepEqual(
      found.records.map((r) => r.text),
      ['kayak trip 27', 'kayak trip 24', 'kayak filed news', 'kayak trip 21', 'kayak trip 18', 'kayak late news'],
    );
    // A word being typed meets the same messages in the same order.
    assert.deepEqual((await log.search(queryTerms('kay'), { limit: 6 })).records, found.records);
    await log.deleteIds([old[15].id, late.id, filed.id]);
    const after = await log.search(queryTerms('kayak trip'), { limit: 50 });
    assert.equal(after.total, 9);
    assert.equal((await log.search(queryTerms('kayak'), { limit: 50 })).total, 10);
    assert.deepEqual(await find(log, 'odd clock'), ['kayak odd clock']);
    assert.ok(!after.records.some((r) => r.text === 'kayak trip 15'));
    assert.deepEqual(await find(log, 'trip 18'), ['kayak trip 18']);
    assert.deepEqual(await find(log, 'walk 16'), ['river walk 16']);
    log.close();
  });

  test('messages an older version stored are found once the background build reaches them, and the build goes on after a restart', async () => {
    const pk = newPk();
    const old = Array.from({ length: 450 }, (_, i) => rec(i % 3 ? `ordinary line ${i}` : `bicycle repair ${i}`));
    await oldDatabase(pk, 1, ({ messages }) => {
      old.forEach((r, i) => messages.put({ id: r.id, peer: P, at: r.createdAt, seq: i, inAt: r.createdAt, record: r }));
    });
    let log = createMessageLog({ pk });
    await log.add(rec('bicycle bought today'));
    // Only what was stored since is found before the build.
    assert.deepEqual(await find(log, 'bicycle'), ['bicycle bought today']);
    assert.deepEqual(await log.indexProgress(), { done: 0, total: 451, finished: false });
    // One step, then the program stops: the next start goes on from there.
    assert.deepEqual(await log.indexOlder({ rows: 200 }), { indexed: 200, finished: false });
    log.close();
    log = createMessageLog({ pk });
    const reports = [];
    const build = createSearchBuild({ store: { indexOlder: () => log.indexOlder(), indexProgress: () => log.indexProgress() }, onProgress: (_pk, p) => reports.push(p), startMs: 0 });
    await build.start(pk);
    assert.deepEqual(reports[0], { done: 200, total: 451, finished: false });
    assert.deepEqual(reports.at(-1), { done: 451, total: 451, finished: true });
    assert.deepEqual(build.progress(pk), { done: 451, total: 451, finished: true });
    const found = await log.search(queryTerms('bicycle'), { limit: 500 });
    assert.equal(found.total, 151);
    assert.equal(found.records[0].text, 'bicycle bought today');
    assert.deepEqual(await find(log, 'repair 447'), ['bicycle repair 447']);
    // Done is done: a later start reads the mark and nothing else.
    reports.length = 0;
    await build.start(pk);
    assert.deepEqual(reports, [{ done: 451, total: 451, finished: true }]);
    log.close();
  });

  test('words kept by the version that keyed them by message id are built again, and found', async () => {
    const pk = newPk();
    const r = rec('kayak on the lake');
    await oldDatabase(pk, 6, ({ messages, peers, words, meta }) => {
      const row = { id: r.id, peer: P, at: r.createdAt, seq: 7, inAt: r.createdAt, record: r };
      messages.put(row);
      peers.put({ peer: P, count: 1, lastRow: row, inCount: 1, firstInAt: row.at, lastInAt: row.at });
      words.put({ at: row.at, id: r.id, words: ['kayak', 'on', 'the', 'lake'] });
      meta.put(true, 'wordsBuilt');
    });
    const log = createMessageLog({ pk });
    assert.deepEqual(await find(log, 'kayak'), []);
    assert.deepEqual(await log.indexProgress(), { done: 0, total: 1, finished: false });
    assert.deepEqual(await log.indexOlder(), { indexed: 1, finished: true });
    assert.deepEqual(await find(log, 'kayak lake'), ['kayak on the lake']);
    await log.deleteIds([r.id]);
    assert.deepEqual(await find(log, 'kayak'), []);
    log.close();
  });
});
