// Records made of opened rumors: which conversation (room) a rumor lands in as seen by each member,
// what replies, reactions and files keep, and which rumors are dropped; and the group name rule.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { recordFromRumor } from '../../../web/bridge/protocol/rumor-record.js';
import { roomKey, roomMembers, MAX_ROOM_MEMBERS } from '../../../web/bridge/protocol/conversation-members.js';
import { cleanSubject, withRoomRecord } from '../../../web/shared/group-name.js';
import { isRoomKey } from '../../../web/shared/conversation-key.js';

const key = (c) => c.repeat(64);
const [ME, A, C, D] = [key('1'), key('a'), key('c'), key('d')];
const ID = key('e');
const me = { pkHex: ME };
const keep = (t) => t;

const rumor = (over) => ({ kind: 14, pubkey: A, created_at: 100, tags: [['p', ME]], content: 'hi', id: ID, ...over });
const record = (r, who = me) => recordFromRumor(who, 'wrap1', r, 200, keep);
const group = roomKey([ME, A, C].sort(), ME);

describe('the room a rumor lands in', () => {
  const cases = [
    ['one-to-one: the author', rumor(), A, 'in'],
    ['no p tag: the author, as before groups', rumor({ tags: [] }), A, 'in'],
    ['a p tag in upper case or twice is one member', rumor({ tags: [['p', ME.toUpperCase()], ['p', ME]] }), A, 'in'],
    ['own copy to one peer: that peer', rumor({ pubkey: ME, tags: [['p', A]] }), A, 'out'],
    ['own copy to oneself: oneself', rumor({ pubkey: ME, tags: [['p', ME]] }), ME, 'out'],
    ['a group, tagged in any order', rumor({ tags: [['p', C], ['p', ME]] }), group, 'in'],
    ['a group whose rumor leaves the reader out', rumor({ tags: [['p', C]] }), group, 'in'],
    ['own copy of a group message: the same group', rumor({ pubkey: ME, tags: [['p', C], ['p', A]] }), group, 'out'],
    ['malformed p values are not members', rumor({ tags: [['p', C], ['p', 'zz'], ['p'], 'p', ['p', 5]] }), group, 'in'],
  ];
  for (const [what, r, peer, direction] of cases) {
    test(what, () => {
      const got = record(r);
      assert.equal(got.peerPkHex, peer);
      assert.equal(got.direction, direction);
      assert.equal(got.kind, 14);
      assert.equal(got.rumorId, ID);
      assert.equal(got.id, 'wrap1');
      if (isRoomKey(peer)) assert.deepEqual(got.members, [ME, A, C].sort());
      else assert.equal('members' in got, false);
    });
  }

  test('every member files a group message under the same key; another member set is another room', () => {
    const members = [ME, A, C].sort();
    const seen = [ME, A, C].map((pk) => recordFromRumor({ pkHex: pk }, 'w', rumor({ pubkey: A, tags: [['p', ME], ['p', C]] }), 200, keep).peerPkHex);
    assert.deepEqual(new Set(seen), new Set([roomKey(members, ME)]));
    assert.notEqual(record(rumor({ tags: [['p', ME], ['p', C], ['p', D]] })).peerPkHex, group);
  });

  test('dropped: other kinds, an own copy naming nobody, a room past the member cap', () => {
    const many = Array.from({ length: MAX_ROOM_MEMBERS }, (_, i) => ['p', i.toString(16).padStart(64, '0')]);
    assert.equal(record(rumor({ kind: 1 })), null);
    assert.equal(record(rumor({ kind: 1059 })), null);
    assert.equal(record(rumor({ pubkey: ME, tags: [] })), null);
    assert.equal(record(rumor({ tags: many })), null);
    assert.ok(record(rumor({ tags: many.slice(0, MAX_ROOM_MEMBERS - 2) })));
    assert.equal(roomMembers(A, many.map((t) => t[1]), ME), null);
  });
});

describe('replies, reactions, files and names', () => {
  const reply = (tags) => record(rumor({ tags: [['p', ME], ...tags] })).replyTo;
  test('the message a reply answers', () => {
    const [X, Y, Z] = [key('7'), key('8'), key('9')];
    const cases = [
      [[['e', X, '', 'reply']], X],
      [[['e', Y, 'wss://r', 'root'], ['e', X, 'wss://r', 'reply']], X],
      [[['e', X.toUpperCase()]], X],
      [[['e', Y], ['e', X]], X],
      [[['q', X, 'wss://r', A]], X],
      [[['q', Z], ['e', X, '', 'reply']], X],
      [[['e', 'nothex', '', 'reply']], undefined],
      [[['e', X, '', 'mention']], undefined],
      [[], undefined],
    ];
    for (const [tags, want] of cases) assert.equal(reply(tags), want, JSON.stringify(tags));
  });

  test('a reaction names its target and keeps a short text; one to nothing is dropped', () => {
    const react = (tags, content) => record(rumor({ kind: 7, tags: [['p', ME], ...tags], content }));
    const X = key('7');
    assert.deepEqual([react([['e', X, '', A]], ' 👍 ').target, react([['e', X]], ' 👍 ').text], [X, '👍']);
    assert.equal(react([['e', key('6')], ['e', X]], '+').target, X);
    assert.equal(react([['e', X]], '').text, '+');
    assert.equal([...react([['e', X]], '🎉'.repeat(40)).text].length, 16);
    assert.equal(react([['e', X]], '❤').kind, 7);
    assert.equal(react([], '👍'), null);
    assert.equal(react([['q', X]], '👍'), null);
  });

  test('a file keeps its address as text and its string tags', () => {
    const tags = [['p', ME], ['file-type', 'image/png'], ['x', 'ab'], ['size', 12], ['dim']];
    const got = record(rumor({ kind: 15, tags, content: 'https://files.example/ab' }));
    assert.equal(got.kind, 15);
    assert.equal(got.text, 'https://files.example/ab');
    assert.deepEqual(got.tags, [['p', ME], ['file-type', 'image/png'], ['x', 'ab'], ['dim']]);
  });

  test('a subject is cleaned and cut', () => {
    const subject = (s) => record(rumor({ tags: [['p', ME], ['p', C], ['subject', s]] })).subject;
    assert.equal(subject('  Trip\n\tplans \u202e '), 'Trip plans');
    assert.equal([...subject('x'.repeat(300))].length, 100);
    assert.equal(cleanSubject(5), '');
  });

  test('the newest subject names the group; an older one arriving late does not', () => {
    const members = [ME, A, C];
    const at = (createdAt, subject) => ({ members, createdAt, ...(subject === undefined ? {} : { subject }) });
    let room = withRoomRecord(null, at(10, 'First'));
    assert.deepEqual([room.subject, room.subjectAt], ['First', 10]);
    room = withRoomRecord(room, at(30, 'Third'));
    const same = withRoomRecord(room, at(20, 'Second'));
    assert.equal(same, room, 'an older name changes nothing');
    assert.equal(withRoomRecord(room, at(40)), room, 'a message without a subject keeps the name');
    assert.equal(withRoomRecord(room, at(30, 'Also third')).subject, 'Also third');
    assert.equal(withRoomRecord(null, { createdAt: 1, subject: 'x' }), null, 'a record of two makes no room');
    const pending = { members, subject: 'Chosen here', subjectAt: -1, subjectPending: true };
    assert.equal(withRoomRecord(pending, at(5, 'Chosen here')).subjectPending, false);
  });
});
