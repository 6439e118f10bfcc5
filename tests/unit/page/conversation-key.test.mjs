// The conversation a record belongs to is one rule for the three places that ask: the store files
// the record under it, the panel groups it into a thread by it, and the bridge tells the page
// whether its arrival is a request by it. Each case is checked in all three.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createStorage } from '../../../web/bridge/core/storage.js';
import { rowOf } from '../../../web/bridge/store/db.js';
import { createKnownPeers, tagEvent } from '../../../web/bridge/store/known-peers.js';
import { groupByPeer } from '../../../web/panel/models/conversations.js';
import { conversationKey, conversationOf } from '../../../web/shared/conversation-key.js';
import { hex64 } from '../../../web/shared/key-text.js';

const ME = 'a'.repeat(64);
const FRIEND = 'b'.repeat(64);
const ROOM = `room:${'c'.repeat(64)}`;

const CASES = [
  ['a message from a person', { direction: 'in', peerPkHex: FRIEND, senderPkHex: FRIEND }, FRIEND],
  ['a message to a person', { direction: 'out', peerPkHex: FRIEND, senderPkHex: ME }, FRIEND],
  ['a note to self', { direction: 'out', peerPkHex: ME, senderPkHex: ME }, ME],
  ['a group message', { direction: 'in', peerPkHex: ROOM, senderPkHex: FRIEND, members: [ME, FRIEND, 'd'.repeat(64)] }, ROOM],
  ['upper-case keys', { direction: 'in', peerPkHex: FRIEND.toUpperCase(), senderPkHex: FRIEND.toUpperCase() }, FRIEND],
  ['an upper-case room key', { direction: 'in', peerPkHex: ROOM.toUpperCase(), senderPkHex: FRIEND }, ROOM],
  ['an inbound record without a peer', { direction: 'in', senderPkHex: FRIEND.toUpperCase() }, FRIEND],
  ['an inbound record with an empty peer', { direction: 'in', peerPkHex: '', senderPkHex: FRIEND }, FRIEND],
  ['an inbound record whose peer is not text', { direction: 'in', peerPkHex: 7, senderPkHex: FRIEND }, FRIEND],
  ['an outbound record without a peer', { direction: 'out', senderPkHex: ME }, null],
  ['a record naming nobody', { direction: 'in' }, null],
];

test('a record\'s conversation, as the store, the panel and the request tag each see it', () => {
  const peers = createKnownPeers({ storage: createStorage(null), emit: () => {} });
  peers.load(ME, { contacts: [{ pkHex: FRIEND }], summaries: [{ peerPkHex: ROOM, count: 2, inCount: 1 }] });
  for (const [what, fields, expected] of CASES) {
    const record = { id: 'e'.repeat(64), createdAt: 1, text: 'hi', ...fields };
    assert.equal(conversationOf(record), expected, `${what}: the rule`);
    assert.equal(rowOf(record, 1).peer, expected ?? '', `${what}: the store's row`);
    assert.deepEqual([...groupByPeer([record]).keys()], expected ? [expected] : [], `${what}: the panel's threads`);
    // Every conversation above is with someone known (the user's own once they wrote in it, as the
    // store tells before the arrival is announced), so none arrives as a request.
    peers.recorded(ME, record, rowOf(record, 1).peer);
    const known = expected !== null;
    assert.equal(tagEvent(peers, ME, 'kestro-message', { record }).request, !known, `${what}: the request tag`);
  }
});

// One test of "64 hex digits" for keys and ids wherever they come from (a peer's tags, a relay, a
// pasted key, the page), and of a conversation key (a person's or a group's) built on it.
test('a key or id as 64 hex digits, and a conversation key', () => {
  const cases = [
    ['lowercase', FRIEND, FRIEND, FRIEND],
    ['mixed case', `${'AbC'.repeat(21)}d`, `${'abc'.repeat(21)}d`, `${'abc'.repeat(21)}d`],
    ['63 digits', 'b'.repeat(63), null, null],
    ['65 digits', 'b'.repeat(65), null, null],
    ['not hex', 'g'.repeat(64), null, null],
    ['surrounding space', ` ${FRIEND}`, null, null],
    ['a room key', ROOM, null, ROOM],
    ['an upper-case room key', ROOM.toUpperCase(), null, ROOM],
    ['a number', 7, null, null],
    ['nothing', undefined, null, null],
  ];
  for (const [what, value, key, conversation] of cases) {
    assert.equal(hex64(value), key, `${what}: hex64`);
    assert.equal(conversationKey(value), conversation, `${what}: conversationKey`);
  }
});
