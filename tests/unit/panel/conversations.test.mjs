// The panel's models: grouping the inbox into conversations, unread counts and read marks, the
// list's items and filters, and the folder model.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  addToThread,
  groupByPeer,
  insertByTime,
  lastMessage,
  listItems,
  missedRingsByPeer,
  readMarkFor,
  unreadAfterMark,
  unreadCount,
} from '../../../web/panel/models/conversations.js';
import * as folders from '../../../web/panel/models/folders.js';

const A = 'a'.repeat(64);
const B = 'b'.repeat(64);
const C = 'c'.repeat(64);
const msg = (id, peer, createdAt, direction = 'in', extra = {}) => ({ id, peerPkHex: peer, senderPkHex: peer, createdAt, direction, ...extra });
const ids = (list) => list.map((m) => m.id);

test('grouping: one thread per peer in first-seen order, each sorted by time and stable', () => {
  const threads = groupByPeer([
    msg('b1', B, 5),
    msg('a2', A.toUpperCase(), 9),
    msg('a1', A, 3),
    msg('a3', A, 9),
    null,
    { id: 'nopeer', direction: 'out', createdAt: 1 },
    { id: 'legacy', senderPkHex: C, direction: 'in', createdAt: 2 },
    msg('bad-time', B, 'soon'),
  ]);
  assert.deepEqual([...threads.keys()], [B, A, C]);
  assert.deepEqual(ids(threads.get(A).messages), ['a1', 'a2', 'a3']);
  assert.deepEqual(ids(threads.get(B).messages), ['bad-time', 'b1']);
  assert.deepEqual(ids(threads.get(C).messages), ['legacy']);
});

test('unread once marked: a mark stopped at now leaves unread only what is dated after it', () => {
  // The newest message, an own copy, dated ahead of now (the mark, 100) by a fast clock.
  const ahead = [msg('1', A, 50), msg('2', A, 90), msg('3', A, 120, 'out')];
  const cases = [
    ['the mark reaches the last message', { messages: ahead, unread: 2, complete: true }, 120, 0],
    ['the mark stops at now: inbound before it are read', { messages: ahead, unread: 2, complete: true }, 100, 0],
    ['an inbound message dated ahead stays unread', { messages: [...ahead, msg('4', A, 110)], unread: 3, complete: true }, 100, 1],
    ['the loaded page reaches back to the mark', { messages: [msg('2', A, 90), msg('4', A, 110)], unread: 7, complete: false }, 100, 1],
    ['the loaded page does not reach the mark: the count it had', { messages: [msg('4', A, 110)], unread: 7, complete: false }, 100, 7],
    ['not loaded, known newest from the summary ahead of the mark', { messages: [], last: msg('s', A, 130), unread: 4, complete: false }, 100, 4],
    ['not loaded, summary newest before the mark', { messages: [], last: msg('s', A, 80), unread: 4, complete: false }, 100, 0],
  ];
  for (const [what, thread, mark, expected] of cases) assert.equal(unreadAfterMark(thread, mark), expected, what);
});

test('insertByTime keeps order and puts equal times after the ones there', () => {
  const list = [msg('1', A, 1), msg('3', A, 3), msg('3b', A, 3)];
  for (const [record, expected] of [
    [msg('0', A, 0), ['0', '1', '3', '3b']],
    [msg('3c', A, 3), ['0', '1', '3', '3b', '3c']],
    [msg('9', A, 9), ['0', '1', '3', '3b', '3c', '9']],
    [msg('2', A, 2), ['0', '1', '2', '3', '3b', '3c', '9']],
  ]) {
    insertByTime(list, record);
    assert.deepEqual(ids(list), expected);
  }
});

test('unread counts only inbound messages after the mark; the mark is the last message or the second before now', () => {
  const thread = { messages: [msg('1', A, 10), msg('2', A, 20, 'out'), msg('3', A, 30), msg('4', A, 40)] };
  for (const [mark, expected] of [[undefined, 3], [0, 3], [10, 2], [30, 1], [40, 0], [99, 0], ['junk', 3]]) {
    assert.equal(unreadCount(thread, mark), expected, String(mark));
  }
  assert.equal(readMarkFor(thread, 1000), 40);
  assert.equal(readMarkFor({ messages: [] }, 1000), 999, 'an empty thread: a message later this second is unread');
  assert.equal(readMarkFor(undefined, 1000), 999);
});

test('reactions are never unread and never the last message, loaded or arriving', () => {
  const react = (id, createdAt, direction = 'in') => msg(id, A, createdAt, direction, { kind: 7, text: '❤️', target: 'f'.repeat(64) });
  const thread = { messages: [msg('1', A, 10), msg('2', A, 20, 'out'), react('r1', 30)], last: msg('2', A, 20, 'out'), unread: 1, count: 3 };
  assert.equal(lastMessage(thread).id, '2');
  assert.equal(unreadCount({ messages: thread.messages }, 0), 1);
  assert.equal(readMarkFor(thread, 1000), 20);
  addToThread(thread, react('r2', 40), 0);
  addToThread(thread, react('r3', 41, 'out'), 0);
  assert.deepEqual([thread.unread, thread.count, thread.last.id, lastMessage(thread).id], [1, 5, '2', '2']);
  assert.equal(unreadAfterMark({ ...thread, complete: true }, 10), 0);
  addToThread(thread, msg('3', A, 50), 0);
  assert.deepEqual([thread.unread, thread.last.id, lastMessage(thread).id], [2, '3', '3']);
});

test('list items: newest first, contacts without messages last, filtered by text and folder', () => {
  const threads = groupByPeer([msg('a1', A, 10), msg('b1', B, 30), msg('b2', B, 31, 'out')]);
  const contacts = [{ pkHex: C, name: 'carol' }, { pkHex: A, name: 'alice' }, null, { name: 'no key' }];
  const labels = { [A]: 'alice', [B]: 'bob', [C]: 'carol' };
  const filed = { [B]: 'work' };
  const items = (query, activeFolder = null, readState = {}) =>
    listItems({
      threads,
      contacts,
      readState,
      query,
      activeFolder,
      labelFor: (pk) => labels[pk],
      folderOf: (pk) => filed[pk] ?? null,
    }).items.map((it) => `${it.label}:${it.unread}:${it.last?.id ?? '-'}`);
  const cases = [
    ['', null, {}, ['alice:1:a1', 'carol:0:-']],
    ['', 'work', {}, ['bob:1:b2']],
    ['', 'work', { [B]: 30 }, ['bob:0:b2']],
    ['car', null, {}, ['carol:0:-']],
    ['aaaa', null, {}, ['alice:1:a1']],
    ['zed', null, {}, []],
  ];
  for (const [query, folder, readState, expected] of cases) {
    assert.deepEqual(items(query, folder, readState), expected, `${query}|${folder}`);
  }
});

test('list items: a group is found by its name and by its members\' names', () => {
  const G = 'room:' + 'f'.repeat(64);
  const threads = groupByPeer([msg('a1', A, 10), msg('g1', G, 20)]);
  const labels = { [A]: 'alice', [G]: 'Trip' };
  const members = { [G]: ['carol.x', 'dan'] };
  const found = (query) =>
    listItems({
      threads,
      contacts: [],
      readState: {},
      query,
      activeFolder: null,
      labelFor: (pk) => labels[pk],
      folderOf: () => null,
      othersOf: (pk) => members[pk] ?? [],
    }).items.map((it) => it.label);
  const cases = [
    ['trip', ['Trip']],
    ['car', ['Trip']],
    ['dan', ['Trip']],
    ['ali', ['alice']],
    ['x', ['Trip']],
    ['zed', []],
  ];
  for (const [query, expected] of cases) assert.deepEqual(found(query), expected, query);
});

test('missed rings: unread until read past, bring their conversation up, give a caller one', () => {
  const D = 'd'.repeat(64);
  const threads = groupByPeer([msg('a1', A, 10), msg('b1', B, 30)]);
  const contacts = [{ pkHex: C, name: 'carol' }];
  const labels = { [A]: 'alice', [B]: 'bob', [C]: 'carol', [D]: 'dan' };
  const rows = [
    { kind: 'missed', peerPkHex: A, at: 40 },
    { kind: 'missed', peerPkHex: A, at: 45 },
    { kind: 'declined', peerPkHex: B, at: 50 },
    { kind: 'call', peerPkHex: B, at: 55 },
    { kind: 'missed', peerPkHex: D, at: 20 },
    { kind: 'missed', peerPkHex: C, at: 5 },
    { kind: 'missed' },
    null,
  ];
  const missed = missedRingsByPeer(rows);
  const items = (readState) =>
    listItems({ threads, contacts, readState, query: '', activeFolder: null, labelFor: (pk) => labels[pk], folderOf: () => null, missed })
      .items.map((it) => `${it.label}:${it.unread}:${it.last?.text ?? '-'}`);
  const cases = [
    ['nothing read', {}, ['alice:3:Missed call', 'bob:1:-', 'dan:1:Missed call', 'carol:1:Missed call']],
    ['read past the message only', { [A]: 10 }, ['alice:2:Missed call', 'bob:1:-', 'dan:1:Missed call', 'carol:1:Missed call']],
    ['read past the rings', { [A]: 45, [D]: 20, [C]: 5, [B]: 30 }, ['alice:0:Missed call', 'bob:0:-', 'dan:0:Missed call', 'carol:0:Missed call']],
  ];
  for (const [what, readState, expected] of cases) assert.deepEqual(items(readState), expected, what);
  // Opening a conversation reads it up to its newest event, a missed ring included.
  assert.equal(readMarkFor(threads.get(A), 1000, missed.get(A)), 45);
  assert.equal(readMarkFor(threads.get(B), 1000, missed.get(B)), 30);
  assert.equal(readMarkFor(undefined, 1000, missed.get(D)), 20);
});

test('folder model: add, rename, remove, file a chat, and a chat in a removed folder is in none', () => {
  let list = [];
  let filed = {};
  const work = folders.addFolder(list, 'Work', 'f_work');
  list = work.folders;
  list = folders.addFolder(list, 'Home', 'f_home').folders;
  assert.deepEqual(list.map((f) => f.name), ['Work', 'Home']);
  list = folders.renameFolder(list, 'f_work', 'Job');
  assert.deepEqual(list.map((f) => f.name), ['Job', 'Home']);
  assert.equal(work.folder.name, 'Work', 'earlier values are not changed in place');

  filed = folders.fileChat(filed, A.toUpperCase(), 'f_home');
  filed = folders.fileChat(filed, B, 'f_work');
  assert.equal(folders.folderOf(list, filed, A), 'f_home');
  filed = folders.fileChat(filed, A, null);
  assert.equal(folders.folderOf(list, filed, A), null);
  list = folders.removeFolder(list, 'f_work');
  assert.equal(folders.folderOf(list, filed, B), null);
  assert.match(folders.newFolderId(), /^f_[0-9a-z]{1,7}$/);
});

test('folder model: stored values that are not folders read as none', () => {
  const store = (value) => {
    const saved = new Map([[folders.FOLDERS_KEY, value], [folders.CHAT_FOLDERS_KEY, value]]);
    return {
      readJson: (key, fallback, isValid) => (isValid(saved.get(key)) ? saved.get(key) : fallback),
      writeJson: (key, v) => saved.set(key, v),
    };
  };
  const cases = [
    [[{ id: 'f1', name: 'A' }, { id: 2, name: 'B' }, null, 'x'], [{ id: 'f1', name: 'A' }], {}],
    [{ f: 1 }, [], { f: 1 }],
    ['text', [], {}],
  ];
  for (const [value, expectedFolders, expectedFiled] of cases) {
    assert.deepEqual(folders.loadFolders(store(value)), expectedFolders);
    assert.deepEqual(folders.loadChatFolders(store(value)), expectedFiled);
  }
});
