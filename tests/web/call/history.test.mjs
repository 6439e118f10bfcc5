// Call history rows kept per identity, and their place among the messages of a thread.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHistoryStore } from '../../../web/panel/core/call-history.js';
import { threadItems } from '../../../web/panel/models/call-rows.js';

function memoryStorage({ refuse = false } = {}) {
  const data = new Map();
  return {
    getItem: (k) => (data.has(k) ? data.get(k) : null),
    setItem: (k, v) => {
      if (refuse) throw new Error('quota');
      data.set(k, String(v));
    },
    data,
  };
}

const ME = 'a'.repeat(64);
const PEER = 'b'.repeat(64);
const row = (id, at, peer = PEER) => ({ id, peerPkHex: peer, at, kind: 'call', text: 'Outgoing audio call · 0:05' });

test('rows are kept per identity, once each, ordered by time, and survive a new store', () => {
  const storage = memoryStorage();
  const store = createHistoryStore(storage);
  assert.equal(store.add(ME, row('c2', 20)), true);
  assert.equal(store.add(ME, row('c1', 10)), true);
  assert.equal(store.add(ME, row('c1', 10)), false, 'the same row twice');
  store.add(ME, row('c3', 30, 'c'.repeat(64)));
  assert.deepEqual(createHistoryStore(storage).rowsWith(ME, PEER).map((r) => r.id), ['c1', 'c2']);
  assert.deepEqual(store.rows('d'.repeat(64)), []);
  storage.data.set(`kestro.${ME}.calls`, '{not json');
  assert.deepEqual(createHistoryStore(storage).rows(ME), [], 'damaged text reads as empty');
});

test('a storage that refuses writes keeps rows for the life of the page', () => {
  const store = createHistoryStore(memoryStorage({ refuse: true }));
  store.add(ME, row('c1', 10));
  assert.deepEqual(store.rows(ME).map((r) => r.id), ['c1']);
});

test('call rows sit between messages by time', () => {
  const messages = [
    { id: 'm1', createdAt: 5 },
    { id: 'm2', createdAt: 20 },
    { id: 'm3', createdAt: 40 },
  ];
  const items = threadItems(messages, [row('c1', 20), row('c0', 1), row('c9', 99)]);
  assert.deepEqual(
    items.map((i) => i.record.id),
    ['c0', 'm1', 'm2', 'c1', 'm3', 'c9'],
  );
});
