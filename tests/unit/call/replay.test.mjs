// The replay guard: ended callIds never ring again, the list is bounded, and the calls that ended
// within the relays' replay window come back from the device after a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addEnded, hasEnded, loadEnded, recentEnded, saveEnded } from '../../../web/call/replay-guard.js';
import { initialState, step } from '../../../web/call/machine/index.js';
import { A, B, C, NOW, activeOut, endedCall, iceFrom, idle, joinFrom, offerFrom, play, ringingIn, runRow } from './fixtures.mjs';

const memoryStorage = (text) => {
  const items = new Map(text === undefined ? [] : [['kestro.call.recentlyEnded', text]]);
  return { getItem: (k) => items.get(k) ?? null, setItem: (k, v) => items.set(k, v), items };
};

test('the list keeps the newest ids, at most the limit, an id added again moving to the end', () => {
  let list = [];
  for (const [id, at] of [['a', 1], ['b', 2], ['c', 3], ['a', 4], ['d', 5]]) list = addEnded(list, id, at, 3);
  assert.deepEqual(list, [['c', 3], ['a', 4], ['d', 5]]);
  assert.deepEqual([hasEnded(list, 'b'), hasEnded(list, 'a')], [false, true]);
  assert.equal(addEnded(list, null, 6, 3), list, 'a call without an id adds nothing');
});

test('the device keeps the last two minutes; junk in storage is ignored', () => {
  assert.deepEqual(recentEnded([['old', NOW - 120000], ['new', NOW - 119999]], NOW), [['new', NOW - 119999]]);
  for (const [text, expected] of [
    [undefined, []],
    ['not json', []],
    ['{"a":1}', []],
    [JSON.stringify([['x', NOW - 1000], [5, NOW], 'y', ['old', NOW - 500000], ['s', String(NOW)]]), [['x', NOW - 1000], ['s', NOW]]],
  ]) {
    assert.deepEqual(loadEnded(memoryStorage(text), NOW), expected, String(text));
  }
  assert.deepEqual(loadEnded(null, NOW), []);
  const refusing = { getItem: () => null, setItem: () => { throw new Error('quota'); } };
  assert.doesNotThrow(() => saveEnded(refusing, [['x', NOW]]));
  const storage = memoryStorage();
  saveEnded(storage, [['x', NOW]]);
  assert.deepEqual(loadEnded(storage, NOW + 1000), [['x', NOW]]);
});

const endedRows = [
  { name: 'declined', from: () => play(ringingIn(), [{ type: 'decline' }]), id: 'c2' },
  { name: 'ended by the peer', from: endedCall, id: 'c1' },
  { name: 'ended here', from: () => play(activeOut(), [{ type: 'end' }, { type: 'timer', name: 'end-grace' }]), id: 'c1' },
  { name: 'read back from the device after a reload', from: () => initialState({ selfHex: A, ended: [['c9', NOW - 5000]] }), id: 'c9' },
];

for (const { name, from, id } of endedRows) {
  test(`a call ${name}: its Offer, Join and candidates never ring again`, () => {
    runRow({ from, input: offerFrom(B, id), send: [], effects: [] });
    runRow({ from, input: joinFrom(B, id, [B, C]), send: [], effects: [] });
    runRow({ from, input: iceFrom(B, id), effects: [], check: (out) => assert.equal(out.state.strayIce.size, 0) });
  });
}

test('ending a call asks the runtime to keep the recent part of the list on the device', () => {
  const out = step(activeOut(), { type: 'end' }, NOW);
  const remember = out.effects.find((e) => e.type === 'remember-ended');
  assert.deepEqual(remember.list, [['c1', NOW]]);
});

test('after 256 more calls have ended, an old id is forgotten and would ring again', () => {
  let s = play(idle(), [offerFrom(B, 'first'), { type: 'decline' }]);
  for (let i = 0; i < 255; i++) s = play(s, [offerFrom(B, `x${i}`), { type: 'decline' }]);
  runRow({ from: s, input: offerFrom(B, 'first'), phase: 'idle', effects: [] });
  s = play(s, [offerFrom(B, 'x255'), { type: 'decline' }]);
  assert.equal(s.ended.length, 256);
  runRow({ from: s, input: offerFrom(B, 'first'), phase: 'ringing-in' });
});
