// Conversations built from the flat inbox: one thread per peer, unread counts, the read mark, and
// the items the conversation list shows. Pure functions over plain records.
import { nowSeconds } from '../../shared/time.js';
import { conversationOf } from '../../shared/conversation-key.js';
import { KIND_REACTION } from '../../shared/reaction.js';

const time = (m) => {
  const t = Number(m?.createdAt);
  return Number.isFinite(t) ? t : 0;
};

// A reaction shows under the message it names: it is never unread, and never the message a
// conversation's preview, order and read mark go by.
const isMessage = (m) => m?.kind !== KIND_REACTION;
const unreadAfter = (m, mark) => m.direction === 'in' && isMessage(m) && time(m) > mark;

// The conversation of a record (null when it names none).
export const peerOf = conversationOf;

// One thread per peer, in the order each peer first occurs; each thread's messages sorted by
// time (stable, so equal times keep their list order).
export function groupByPeer(messages) {
  const threads = new Map();
  for (const m of messages || []) {
    if (!m) continue;
    const key = peerOf(m);
    if (!key) continue;
    let t = threads.get(key);
    if (!t) {
      t = { peerPkHex: key, messages: [] };
      threads.set(key, t);
    }
    t.messages.push(m);
  }
  for (const t of threads.values()) {
    if (!isSorted(t.messages)) t.messages.sort((a, b) => time(a) - time(b));
  }
  return threads;
}

function isSorted(list) {
  for (let i = 1; i < list.length; i++) if (time(list[i - 1]) > time(list[i])) return false;
  return true;
}

// Puts a record into a time-ordered list after every record of the same or an earlier time.
export function insertByTime(list, record) {
  const t = time(record);
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (time(list[mid]) <= t) lo = mid + 1;
    else hi = mid;
  }
  list.splice(lo, 0, record);
}

// A thread read from the bridge's conversation summary carries its newest record (`last`), its
// unread count (`unread`) and its size (`count`) before any of its messages are loaded; `messages`
// then holds the newest loaded page, and `complete` says whether it reaches the first message.
export function threadFromSummary({ peerPkHex, last, unread, count }) {
  return { peerPkHex, messages: [], last: last ?? null, unread: Number(unread) || 0, count: Number(count) || 0, complete: false };
}

// Adds an arrived record to a thread, keeping its summary true.
export function addToThread(thread, record, readUpTo) {
  insertByTime(thread.messages, record);
  if (thread.count !== undefined) thread.count++;
  if (thread.unread !== undefined && unreadAfter(record, Number(readUpTo) || 0)) thread.unread++;
  if (thread.last !== undefined && isMessage(record) && (!thread.last || time(record) >= time(thread.last))) thread.last = record;
}

export function lastMessage(thread) {
  const list = thread?.messages ?? [];
  let i = list.length - 1;
  while (i >= 0 && !isMessage(list[i])) i--;
  const loaded = i >= 0 ? list[i] : null;
  const summary = thread?.last ?? null;
  if (!summary) return loaded;
  return loaded && time(loaded) >= time(summary) ? loaded : summary;
}

export function unreadCount(thread, readUpTo) {
  if (typeof thread?.unread === 'number') return thread.unread;
  const mark = Number(readUpTo) || 0;
  let n = 0;
  for (const m of thread?.messages || []) if (unreadAfter(m, mark)) n++;
  return n;
}

// A thread's unread count once it is marked read up to `mark`: none when the mark reaches its last
// message; else its inbound messages after the mark (a mark never passes now, and a message may be
// dated ahead of it), counted among the loaded ones when they reach back to the mark; else the
// count it had.
export function unreadAfterMark(thread, mark) {
  const upTo = Number(mark) || 0;
  if (upTo >= time(lastMessage(thread))) return 0;
  const list = thread?.messages ?? [];
  if (!thread?.complete && !(list.length && time(list[0]) <= upTo)) return thread?.unread;
  let n = 0;
  for (const m of list) if (unreadAfter(m, upTo)) n++;
  return n;
}

// The time a thread is marked read up to: its last message's or its newest missed ring's,
// whichever is later, or, when it has neither, the second before now. Marks are whole seconds and
// a message counts as read up to and including its mark's second, so an empty thread opened now
// leaves a message that comes later in this same second unread.
export function readMarkFor(thread, now = nowSeconds(), missedTimes = []) {
  const last = newestOf(lastMessage(thread), missedTimes);
  return last ? Number(last.createdAt) || 0 : now - 1;
}

// Rings missed here, per peer: their times (seconds), from the call history rows. A missed ring
// counts as unread until its conversation is read past it, and brings its conversation up.
export function missedRingsByPeer(rows) {
  const byPeer = new Map();
  for (const r of rows || []) {
    if (r?.kind !== 'missed' || typeof r.peerPkHex !== 'string') continue;
    const list = byPeer.get(r.peerPkHex) ?? [];
    list.push(Number(r.at) || 0);
    byPeer.set(r.peerPkHex, list);
  }
  return byPeer;
}

export const missedAfter = (times, readUpTo) => (times || []).filter((t) => t > (Number(readUpTo) || 0)).length;

// What the list shows of a conversation whose newest event is a missed ring.
const missedRecord = (at) => ({ id: `missed-call:${at}`, createdAt: at, direction: 'in', text: 'Missed call', call: 'missed' });

// The newer of a conversation's last message and its newest missed ring.
function newestOf(last, times) {
  if (!times?.length) return last;
  const at = Math.max(...times);
  return last && time(last) >= at ? last : missedRecord(at);
}

const matches = (query, label, pkHex, others) =>
  !query || label.toLowerCase().includes(query) || String(pkHex).includes(query) || others(pkHex).some((o) => o.toLowerCase().includes(query));

/**
 * The items the list shows, newest conversation first; contacts without messages or calls last.
 * `labelFor(pk)` names a peer, `folderOf(pk)` gives a peer's folder id or null; `missed` maps a
 * peer to the times of the rings missed here (a caller without messages gets a conversation).
 * `othersOf(pk)` gives more labels a search finds a conversation by (a group's members').
 */
export function listItems({ threads, contacts, readState, query, activeFolder, labelFor, folderOf, missed = new Map(), othersOf = () => [] }) {
  const items = [];
  const shown = new Set();
  const seen = new Set();
  const add = (pk, last, unread) => {
    seen.add(pk);
    // Without a search a label is worked out only for a row that is drawn: the first drawing of
    // hundreds of conversations draws a few dozen rows at a time.
    let label = query ? labelFor(pk) : undefined;
    if (!matches(query, label, pk, othersOf) || folderOf(pk) !== activeFolder) return;
    const rings = missed.get(pk);
    items.push({
      pk,
      get label() {
        return (label ??= labelFor(pk));
      },
      last: newestOf(last, rings),
      unread: unread + missedAfter(rings, readState[pk]),
    });
    shown.add(pk);
  };
  for (const [pk, thread] of threads) add(pk, lastMessage(thread), unreadCount(thread, readState[pk]));
  for (const c of contacts) {
    const pk = c?.pkHex;
    if (pk && !seen.has(pk)) add(pk, null, 0);
  }
  for (const pk of missed.keys()) if (!seen.has(pk)) add(pk, null, 0);
  const at = (it) => Number(it.last?.createdAt) || 0;
  items.sort((a, b) => at(b) - at(a));
  return { items, shown };
}
