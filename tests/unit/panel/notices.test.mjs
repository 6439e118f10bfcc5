// What a notification says and which arrivals count as news: previews on and off, catch-up at
// sign-in, read marks, other accounts' records, and junk from peers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  callNotice,
  chatTag,
  firstLine,
  isNews,
  messageNotice,
  notificationPrefs,
  peerOfTag,
  reactionNotice,
  reactionTag,
  unreadTotal,
} from '../../../web/panel/models/notices.js';

const A = 'a'.repeat(64);
const ME = 'e'.repeat(64);

test('the first line of a message, for a glance', () => {
  const cases = [
    ['hello', 'hello'],
    ['first\nsecond', 'first'],
    ['\r\n  \n  spaced out  \nnext', 'spaced out'],
    ['one\rtwo', 'one'],
    ['', ''],
    [null, ''],
    [42, '42'],
    ['x'.repeat(500), `${'x'.repeat(199)}…`],
    ['<img src=x onerror=alert(1)>', '<img src=x onerror=alert(1)>'],
  ];
  for (const [text, expected] of cases) assert.equal(firstLine(text), expected, JSON.stringify(text));
});

test('message notices: the sender, and the text only when previews are on', () => {
  const cases = [
    [{ label: 'alice', text: 'hi there\nmore', previews: true }, { title: 'alice', body: 'hi there' }],
    [{ label: 'alice', text: 'hi there', previews: false }, { title: 'alice', body: 'New message' }],
    [{ label: 'alice', text: 'third', count: 3, previews: false }, { title: 'alice', body: '3 new messages' }],
    [{ label: 'alice', text: 'third', count: 3, previews: true }, { title: 'alice', body: 'third' }],
    [{ label: 'alice', text: '\n\n', previews: true }, { title: 'alice', body: 'New message' }],
  ];
  for (const [input, expected] of cases) assert.deepEqual(messageNotice(input), expected, JSON.stringify(input));
  assert.deepEqual(callNotice({ label: 'bob', video: false }), { title: 'bob', body: 'Incoming call', call: true });
  assert.deepEqual(callNotice({ label: 'bob', video: true }), { title: 'bob', body: 'Incoming video call', call: true });
});

test('reaction notices: who reacted with what to which message, the emoji and the line only when previews are on', () => {
  const cases = [
    [{ label: 'Trip', who: 'alice', emoji: '❤️', line: 'lunch?', previews: true }, { title: 'Trip', body: 'alice reacted ❤️ to "lunch?"' }],
    [{ label: 'alice', who: 'alice', emoji: '❤️', line: 'lunch?', previews: false }, { title: 'alice', body: 'alice reacted to your message' }],
    [{ label: 'alice', who: 'alice', emoji: '👍', line: '', previews: true }, { title: 'alice', body: 'alice reacted 👍 to your message' }],
    [{ label: 'alice', who: 'alice', emoji: '👍', line: 'y'.repeat(120), previews: true }, { title: 'alice', body: `alice reacted 👍 to "${'y'.repeat(79)}…"` }],
  ];
  for (const [input, expected] of cases) assert.deepEqual(reactionNotice(input), expected, JSON.stringify(input));
});

test('news: inbound, for this account, created since sign-in began, not read yet', () => {
  const at = 1_700_000_000;
  const rec = (extra) => ({ id: 'x', peerPkHex: A, direction: 'in', meHex: ME, createdAt: at, ...extra });
  const ctx = { me: ME, liveSince: at - 1, readUpTo: 0 };
  const cases = [
    ['a live message', rec(), ctx, true],
    ['created in the second sign-in began', rec({ createdAt: at - 1 }), ctx, false],
    ['created before sign-in (catch-up)', rec({ createdAt: at - 3600 }), ctx, false],
    ['one second before sign-in', rec({ createdAt: at - 2 }), ctx, false],
    ['signed out', rec(), { ...ctx, liveSince: Infinity }, false],
    ['sent from this account elsewhere', rec({ direction: 'out' }), ctx, false],
    ['for another account', rec({ meHex: A }), ctx, false],
    ['already read up to it', rec(), { ...ctx, readUpTo: at }, false],
    ['from a peer whose clock runs ahead', rec({ createdAt: at + 600 }), ctx, true],
    ['read up to before it', rec({ createdAt: at + 5 }), { ...ctx, readUpTo: at }, true],
    ['a time that is not a number', rec({ createdAt: 'soon' }), ctx, false],
    ['no record', null, ctx, false],
  ];
  for (const [name, record, context, expected] of cases) assert.equal(isNews(record, context), expected, name);
});

test('preferences: stored switches over the defaults, junk ignored', () => {
  const cases = [
    [null, { notify: true, previews: true, sound: true }],
    [{ previews: false }, { notify: true, previews: false, sound: true }],
    [{ notify: false, sound: false, previews: true }, { notify: false, previews: true, sound: false }],
    [{ notify: 'no', sound: 0, extra: true }, { notify: true, previews: true, sound: true }],
    ['text', { notify: true, previews: true, sound: true }],
  ];
  for (const [stored, expected] of cases) assert.deepEqual(notificationPrefs(stored), expected, JSON.stringify(stored));
});

test('tags name a conversation; anything else names none', () => {
  assert.equal(peerOfTag(chatTag(A)), A);
  assert.equal(peerOfTag(reactionTag(A)), A);
  for (const tag of ['call', `chat:${A.toUpperCase()}`, `chat:${A}x`, 'chat:', null, 7]) assert.equal(peerOfTag(tag), null, String(tag));
});

test('the unread total sums the conversations, summaries and loaded pages alike', () => {
  const threads = new Map([
    [A, { unread: 2 }],
    ['b'.repeat(64), { messages: [{ direction: 'in', createdAt: 5 }, { direction: 'in', createdAt: 9 }, { direction: 'out', createdAt: 10 }] }],
  ]);
  assert.equal(unreadTotal(threads, { ['b'.repeat(64)]: 5 }), 3);
  assert.equal(unreadTotal(new Map(), {}), 0);
});
