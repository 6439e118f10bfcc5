// Conversations built from the flat inbox, unread counts and peer labels.
import { state } from './state.js';
import { initials, renderHandle } from './names.js';
import { shortNpub } from './npub.js';

// One thread per peer, in the order each peer first occurs; each thread's messages sorted by
// time (stable, so equal times keep their list order).
export function groupByPeer(messages) {
  const threads = new Map();
  for (const m of messages || []) {
    if (!m) continue;
    let peer = m.peerPkHex;
    if (!peer) peer = m.direction === 'in' ? m.senderPkHex : null;
    if (!peer) continue;
    const key = String(peer).toLowerCase();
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

function time(m) {
  const t = Number(m.createdAt);
  return Number.isFinite(t) ? t : 0;
}

function isSorted(list) {
  for (let i = 1; i < list.length; i++) if (time(list[i - 1]) > time(list[i])) return false;
  return true;
}

export function lastMessage(thread) {
  const list = thread?.messages;
  return list && list.length ? list[list.length - 1] : null;
}

export function unreadCount(thread, readUpTo) {
  const mark = Number(readUpTo) || 0;
  let n = 0;
  for (const m of thread?.messages || []) if (m.direction === 'in' && time(m) > mark) n++;
  return n;
}

let contactIndex = { list: null, byKey: new Map() };

export function contactFor(pkHex) {
  if (contactIndex.list !== state.contacts) {
    const byKey = new Map();
    for (const c of state.contacts || []) if (c && !byKey.has(c.pkHex)) byKey.set(c.pkHex, c);
    contactIndex = { list: state.contacts, byKey };
  }
  return contactIndex.byKey.get(pkHex) || null;
}

export function phoneMatchFor(pkHex) {
  return (state.phoneLookupMatches || []).find((m) => m.pkHex === pkHex) || null;
}

export function labelFor(pkHex) {
  const c = contactFor(pkHex);
  if (c && c.name) return renderHandle(c.name);
  const match = phoneMatchFor(pkHex);
  if (match && match.phone) return match.phone;
  return shortNpub(pkHex);
}

export function avatarFor(pkHex, label) {
  return document.createTextNode(initials(label ?? labelFor(pkHex)));
}
