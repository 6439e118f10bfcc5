// What the panel makes of group, reply and reaction records: reaction counts (one per person, the
// latest), the quoted message, group labels and list previews.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { roomLabelOf } from '../../../web/panel/models/groups.js';
import { previewText, quotedRecord, reactionsByTarget } from '../../../web/panel/models/message-lines.js';
import { peerLabel } from '../../../web/panel/models/labels.js';

const [ME, A, B, C] = ['1', 'a', 'b', 'c'].map((c) => c.repeat(64));
const [M1, M2] = ['d', 'e'].map((c) => c.repeat(64));
const reaction = (senderPkHex, target, text, createdAt) => ({ id: `${senderPkHex[0]}${createdAt}`, kind: 7, senderPkHex, target, text, createdAt });

describe('reactions under messages', () => {
  test('each person counts once, with their latest reaction; the user\'s own are marked', () => {
    const messages = [
      { id: 'm1', kind: 14, rumorId: M1, text: 'hi', createdAt: 1 },
      reaction(A, M1, '👍', 2),
      reaction(B, M1, '👍', 3),
      reaction(A, M1, '🔥', 4), // A changes their mind
      reaction(ME, M1, '🔥', 5),
      reaction(B, M2, '😂', 6),
      { id: 'x', kind: 7, senderPkHex: C, text: '👍', createdAt: 7 }, // no target
    ];
    const got = reactionsByTarget(messages, ME);
    assert.deepEqual(got.get(M1), [
      { emoji: '🔥', count: 2, mine: true },
      { emoji: '👍', count: 1, mine: false },
    ]);
    assert.deepEqual(got.get(M2), [{ emoji: '😂', count: 1, mine: false }]);
    assert.equal(got.size, 2);
  });

  test('a reaction its author retracted does not count; an id different messages claim gets none', () => {
    const messages = [
      { id: 'm1', kind: 14, rumorId: M1, senderPkHex: A, text: 'genuine', createdAt: 1 },
      { id: 'm2', kind: 14, rumorId: M1, senderPkHex: B, text: 'forged', createdAt: 0 },
      { id: 'm3', kind: 14, rumorId: M2, senderPkHex: A, text: 'one', createdAt: 2 },
      { id: 'm4', kind: 14, rumorId: M2, senderPkHex: A, text: 'one', createdAt: 2 }, // a copy
      reaction(B, M1, '👍', 3),
      reaction(B, M2, '👍', 4),
      { ...reaction(C, M2, '🔥', 5), deleted: true },
    ];
    const got = reactionsByTarget(messages, ME);
    assert.deepEqual([...got.keys()], [M2]);
    assert.deepEqual(got.get(M2), [{ emoji: '👍', count: 1, mine: false }]);
    assert.equal(quotedRecord(messages, M1), null);
    assert.equal(quotedRecord(messages, M2)?.id, 'm3');
  });

  test('an older reaction arriving late does not replace a newer one', () => {
    const got = reactionsByTarget([reaction(A, M1, '🔥', 9), reaction(A, M1, '👍', 3)], ME);
    assert.deepEqual(got.get(M1), [{ emoji: '🔥', count: 1, mine: false }]);
  });
});

test('the quoted message is found by rumor id among the loaded messages, never a reaction', () => {
  const target = { id: 'w1', rumorId: M1, text: 'the one' };
  const messages = [{ id: 'r', kind: 7, rumorId: M1, target: M2, text: '👍' }, target, { id: 'w2', text: 'old, no rumor id' }];
  assert.equal(quotedRecord(messages, M1), target);
  assert.equal(quotedRecord(messages, M2), null);
  assert.equal(quotedRecord(messages, undefined), null);
});

test('a group is labelled by its subject, else by its other members', () => {
  const label = (pk) => ({ [A]: 'Ann', [B]: 'Bo', [C]: 'Cy' })[pk] ?? 'someone';
  const cases = [
    [{ members: [ME, A, B], subject: 'Trip' }, 'Trip'],
    [{ members: [ME, A, B], subject: '' }, 'Ann and Bo'],
    [{ members: [A, B, C, ME, '2'.repeat(64)] }, 'Ann, Bo and 2 more'],
    [null, 'Group'],
  ];
  for (const [room, want] of cases) assert.equal(roomLabelOf(room, ME, label), want);
  // Through the one label of the panel: a room key names the group, a key the person.
  const state = { me: { pkHex: ME }, contacts: [{ pkHex: A, name: 'ann' }], rooms: { 'room:x': { members: [ME, A, B], subject: 'Trip' } } };
  assert.equal(peerLabel(state, 'room:x'), 'Trip');
  assert.equal(peerLabel(state, A), 'ann');
  assert.equal(peerLabel(state, 'room:unknown'), 'Group');
});

test('list previews: a reaction, a group message with its sender, one\'s own', () => {
  const cases = [
    [{ kind: 7, text: '🔥', direction: 'in' }, { group: true, senderLabel: 'Ann' }, 'Ann: reacted 🔥'],
    [{ kind: 14, text: 'see\nyou', direction: 'in' }, { group: true, senderLabel: 'Ann' }, 'Ann: see you'],
    [{ kind: 14, text: 'hi', direction: 'in' }, {}, 'hi'],
    [{ text: 'hi', direction: 'out' }, { group: true, senderLabel: 'Ann' }, 'You: hi'],
    // The cut applies to the text, not to what leads it.
    [{ text: 'abcdef', direction: 'out' }, { max: 3 }, 'You: abc'],
    [{ text: 'abcdef', direction: 'in' }, { group: true, senderLabel: 'Ann', max: 3 }, 'Ann: abc'],
    [{ kind: 14, text: '', deleted: true, direction: 'in' }, { group: true, senderLabel: 'Ann' }, 'Ann: This message was deleted'],
  ];
  for (const [m, opts, want] of cases) assert.equal(previewText(m, opts), want);
});
