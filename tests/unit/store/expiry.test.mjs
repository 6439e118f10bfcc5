// Messages that disappear: what an opened rumor keeps of its expiry and timer, the store removing
// what expired (stored, held in memory, or kept from before expiry existed) with the conversation
// summaries following, and the sweep that runs at sign-in and at each expiry.
import 'fake-indexeddb/auto';
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { rowOf } from '../../../web/bridge/store/db.js';
import { oldDatabase } from './old-database.mjs';
import { createMessageLog } from '../../../web/bridge/store/message-log.js';
import { createExpirySweep } from '../../../web/bridge/store/expiry-sweep.js';
import { recordFromRumor } from '../../../web/bridge/protocol/rumor-record.js';
import { expirationOf, timerLabel, timerOf } from '../../../web/shared/disappearing.js';

let n = 0;
const newPk = () => (++n).toString(16).padStart(64, 'd');
const ME = 'e'.repeat(64);
const [P, Q] = ['a'.repeat(64), 'b'.repeat(64)];
let ids = 0;
const rec = (peer, createdAt, text, expiresAt) => ({
  id: (++ids).toString(16).padStart(64, '0'),
  peerPkHex: peer,
  senderPkHex: peer,
  meHex: ME,
  text,
  createdAt,
  direction: 'in',
  ...(expiresAt === undefined ? {} : { expiresAt }),
});

describe('disappearing messages', () => {
  test('the tags: an expiry and a timer are whole seconds; anything else is none', () => {
    const cases = [
      [[['expiration', '1700000000']], 1700000000, null],
      [[['expiration', '17e8']], null, null],
      [[['expiration', '-5']], null, null],
      [[['expiration']], null, null],
      [[['disappearing', '3600']], null, 3600],
      [[['disappearing', '0']], null, 0],
      [[['disappearing', '99999999999']], null, null],
      [[['disappearing', 3600]], null, null],
      ['not tags', null, null],
    ];
    for (const [tags, expiry, timer] of cases) {
      assert.equal(expirationOf(tags), expiry, JSON.stringify(tags));
      assert.equal(timerOf(tags), timer, JSON.stringify(tags));
    }
    assert.deepEqual([300, 3600, 7200, 90, 1209600].map(timerLabel), ['5 minutes', '1 hour', '2 hours', '90 seconds', '2 weeks']);
  });

  test('an opened rumor keeps its expiry and timer; one already expired is never kept', () => {
    const me = { pkHex: ME };
    const now = 1000;
    const rumor = (tags, kind = 14) => ({ id: 'f'.repeat(64), kind, pubkey: P, created_at: 900, tags: [['p', ME], ...tags], content: 'hi' });
    const keep = (t) => t;
    const cases = [
      ['expires later', rumor([['expiration', '1001']]), { expiresAt: 1001 }],
      ['expired this second', rumor([['expiration', '1000']]), null],
      ['expired long ago', rumor([['expiration', '10']]), null],
      ['a timer message', rumor([['disappearing', '300']]), { timer: 300 }],
      ['a timer tag on a reaction is nothing', { ...rumor([['disappearing', '300'], ['e', 'c'.repeat(64)]], 7) }, { timer: undefined }],
    ];
    for (const [what, r, want] of cases) {
      const record = recordFromRumor(me, 'w'.repeat(64), r, now, keep);
      if (want === null) assert.equal(record, null, what);
      else for (const [k, v] of Object.entries(want)) assert.equal(record[k], v, what);
    }
  });

  test('the store removes what expired, keeps the rest, and never takes an expired id again', async () => {
    const pk = newPk();
    const log = createMessageLog({ pk });
    const records = [rec(P, 10, 'p stays'), rec(P, 11, 'p goes', 100), rec(P, 12, 'p later', 300), rec(Q, 13, 'q goes', 50)];
    for (const r of records) await log.add(r);
    assert.equal(await log.nextExpiry(), 50);
    const gone = await log.expire(100);
    assert.deepEqual(gone.ids.sort(), [records[1].id, records[3].id].sort());
    assert.deepEqual(gone.peers.sort(), [P, Q]);
    assert.deepEqual((await log.all()).map((r) => r.text), ['p stays', 'p later']);
    const list = await log.conversations({});
    assert.deepEqual(list.map((c) => [c.peerPkHex, c.last?.text, c.count]), [[P, 'p later', 2]], 'summaries follow; an emptied conversation goes');
    assert.equal(await log.nextExpiry(), 300);
    assert.equal(await log.add(records[1]), false, 'an expired message delivered again is not stored');
    assert.deepEqual(await log.expire(100), { ids: [], peers: [] });
    log.close();
  });

  test('rows kept before expiry existed stay, and the database gains the index when opened', async () => {
    const pk = newPk();
    await oldDatabase(pk, 3, ({ messages }) => messages.add(rowOf(rec(P, 10, 'from before'), 1)));
    const log = createMessageLog({ pk });
    await log.add(rec(P, 20, 'new one', 25));
    assert.deepEqual((await log.expire(30)).ids.length, 1);
    assert.deepEqual((await log.all()).map((r) => r.text), ['from before']);
    log.close();
  });

  test('the sweep runs at sign-in, again at the next expiry, sooner for a message that expires sooner, never after sign-out', async () => {
    let clock = 1000;
    const timers = [];
    const expired = [];
    const stored = new Map(); // id -> expiresAt
    const store = {
      async expire(_pk, now) {
        const ids = [...stored].filter(([, at]) => at <= now).map(([id]) => id);
        ids.forEach((id) => stored.delete(id));
        return { ids, peers: ids.length ? [P] : [] };
      },
      nextExpiry: async () => (stored.size ? Math.min(...stored.values()) : null),
    };
    const sweep = createExpirySweep({
      store,
      now: () => clock,
      onExpired: (pk, gone) => expired.push([pk, gone.ids]),
      setTimer: (fn, ms) => timers.push({ fn, ms }) && timers.length,
      clearTimer: () => {},
    });
    stored.set('old', 900).set('soon', 1030);
    await sweep.start(ME);
    assert.deepEqual(expired, [[ME, ['old']]], 'what expired while the program was closed goes at sign-in');
    assert.equal(timers.at(-1).ms, 30000, 'the next sweep is at the next expiry');
    stored.set('sooner', 1010);
    sweep.noted(ME, { expiresAt: 1010 });
    assert.equal(timers.at(-1).ms, 10000, 'a message that expires sooner brings the sweep forward');
    sweep.noted(ME, { expiresAt: 1020 });
    assert.equal(timers.at(-1).ms, 10000, 'a later one does not');
    clock = 1010;
    await timers.at(-1).fn();
    assert.deepEqual(expired.at(-1), [ME, ['sooner']]);
    stored.clear();
    clock = 1011;
    await sweep.sweep();
    assert.equal(timers.at(-1).ms, 60000, 'with nothing to expire it still looks once a minute');
    sweep.stop();
    stored.set('after', 1000);
    const count = expired.length;
    await timers.at(-1).fn();
    assert.equal(expired.length, count, 'nothing is swept for an identity that signed out');
  });
});
