// Reading and changing the conversations: the inbox, a message that arrived, opening, reading
// and deleting threads.
import { state } from '../core/state.js';
import { bridge, call } from '../core/bridge-call.js';
import { changed, changedSoon } from '../core/redraw.js';
import { toast } from '../core/toast.js';
import { coalesce, scheduleOnce } from '../core/schedule.js';
import { addToThread, insertByTime, peerOf, readMarkFor, threadFromSummary, unreadAfterMark, unreadCount } from '../models/conversations.js';
import { missedRings } from './calls.js';
import { loadRooms } from './groups.js';
import { withFailedSends } from './failed-sends.js';
import { windowActive } from '../core/desktop.js';

// Messages read per step when a conversation opens or pages back.
const PAGE = 200;

const timeOf = (m) => Number(m?.createdAt) || 0;

// The conversation list comes from the bridge's per-conversation summary; a conversation's
// messages are read only when it opens, a page at a time, so sign-in does not copy every message.
function setSummaries(conversations) {
  const threads = new Map();
  for (const c of conversations) {
    const peer = c?.peerPkHex ? String(c.peerPkHex).toLowerCase() : null;
    if (peer) threads.set(peer, threadFromSummary({ ...c, peerPkHex: peer }));
  }
  state.threads = threads;
  // Conversations with people the user does not know are requests.
  state.requests = new Set(conversations.filter((c) => c?.request).map((c) => String(c.peerPkHex).toLowerCase()));
  state.messageIds = new Set();
  // Sends that failed stay in their conversations, kept on this device, until retried or let go.
  for (const record of withFailedSends([])) {
    const peer = peerOf(record);
    if (peer) keep(threadOf(peer), [record]);
  }
}

// Reads the conversation summaries (and the open conversation's newest page). Requests made while
// a read is under way are served by one more read after it, so a burst costs two reads at most.
const readInbox = coalesce(async () => {
  const [res] = await Promise.all([call('conversations'), loadRooms()]);
  if (!state.ready) return;
  if (res.ok) {
    setSummaries(Array.isArray(res.conversations) ? res.conversations : []);
    state.readState = res.readState && typeof res.readState === 'object' ? res.readState : {};
    await markCallersUnknown();
    if (state.selected) await loadThread(state.selected);
  }
  changed('threads', 'read', 'requests', 'rooms');
});

export function refreshInbox() {
  if (!bridge() || !state.ready) return Promise.resolve();
  return readInbox();
}

// Conversations that hold only rings (no messages) are requests when the bridge does not know
// their caller.
async function markCallersUnknown() {
  const callers = [...missedRings().keys()].filter((pk) => !state.threads.has(pk));
  if (!callers.length) return;
  const res = await call('peersKnown', { pkHexes: callers });
  if (!res.ok || !Array.isArray(res.known) || !state.ready) return;
  const known = new Set(res.known);
  for (const pk of callers) if (!known.has(pk)) state.requests.add(pk);
}

function threadOf(peer) {
  let thread = state.threads.get(peer);
  if (!thread) {
    // A conversation the summary did not have starts with its first message: nothing to load.
    thread = { peerPkHex: peer, messages: [], last: null, unread: 0, count: 0, complete: true, loaded: true };
    state.threads.set(peer, thread);
  }
  return thread;
}

function keep(thread, records) {
  for (const m of records) {
    if (state.messageIds.has(m.id)) continue;
    state.messageIds.add(m.id);
    insertByTime(thread.messages, m);
  }
}

// Reads a conversation's newest page (or, with `older`, the page before the oldest loaded).
async function loadThread(peer, { older = false } = {}) {
  const thread = threadOf(peer);
  const oldest = older ? thread.messages.find((m) => !m.localPending) : null;
  const res = await call('messagesWith', { peerPkHex: peer, limit: PAGE, ...(oldest ? { before: timeOf(oldest) } : {}) });
  if (!res.ok || !state.ready || state.threads.get(peer) !== thread) return;
  const page = Array.isArray(res.messages) ? res.messages.slice().reverse() : [];
  keep(thread, page);
  thread.loaded = true;
  thread.complete = page.length < PAGE;
}

/** Shows the page of messages before the oldest one on screen. */
export async function loadOlder(peer) {
  await loadThread(peer, { older: true });
  changed('messages');
}

// A message the bridge stored: its record is added to its conversation. An event without a record
// reads the summaries again.
export function messageArrived(payload) {
  const record = payload?.record;
  if (!record || typeof record !== 'object' || typeof record.id !== 'string') return refreshInbox();
  if (!state.ready || (state.session && record.meHex && record.meHex !== state.session.pkHex)) return;
  if (state.messageIds.has(record.id)) return;
  const peer = peerOf(record);
  if (!peer) return;
  state.messageIds.add(record.id);
  addToThread(threadOf(peer), record, state.readState[peer]);
  changedSoon('threads');
}

// Reloads the contacts; `draw` false leaves the redraw to the caller (sign-in draws once, with
// the inbox, instead of drawing a contacts-only list first).
export async function refreshContacts({ draw = true } = {}) {
  if (!bridge()) return;
  const res = await call('contactsList');
  if (!res.ok) return;
  state.contacts = Array.isArray(res.contacts) ? res.contacts : [];
  if (draw) changed('contacts');
}

// Marks a chat read up to its last message, or up to now when it has none.
export async function markRead(pkHex) {
  const thread = state.threads.get(pkHex);
  const upTo = readMarkFor(thread, undefined, missedRings().get(pkHex));
  const res = await call('markThreadRead', { peerPkHex: pkHex, upToCreatedAt: upTo });
  if (res.ok) {
    const mark = res.readUpTo ?? Math.max(upTo, Number(state.readState[pkHex]) || 0);
    state.readState[pkHex] = mark;
    // Read up to the newest message: nothing in the conversation is unread any more (but what is
    // dated after the mark, which stops at now).
    if (thread && typeof thread.unread === 'number') thread.unread = unreadAfterMark(thread, mark);
    changed('read');
  }
  return res;
}

// What arrives in the open conversation while the user looks at the window is read as it comes;
// when the window comes back to the front, the open conversation is read. Arrivals in one burst
// share one mark.
const readOpenSoon = scheduleOnce(0, async () => {
  const open = state.selected;
  if (open && windowActive() && unreadCount(state.threads.get(open), state.readState[open]) > 0) await markRead(open);
});

export function readOpenIfSeen() {
  const open = state.selected;
  if (!state.ready || !open || !windowActive()) return;
  if (!(unreadCount(state.threads.get(open), state.readState[open]) > 0)) return;
  readOpenSoon();
}

/** A message that arrived: read at once when its conversation is open in front of the user. */
export function messageSeen(payload) {
  const record = payload?.record;
  if (record && peerOf(record) !== state.selected) return;
  readOpenIfSeen();
}

export async function selectThread(pkHex) {
  if (state.selected !== pkHex) dropReply();
  state.selected = pkHex;
  const thread = state.threads.get(pkHex);
  if (thread && !thread.loaded) await loadThread(pkHex);
  await markRead(pkHex);
  changed('selected');
}

// A reply being written belongs to the conversation it was started in.
function dropReply() {
  if (!state.replyTo) return;
  state.replyTo = null;
  changed('reply');
}

export function closeThread() {
  dropReply();
  state.selected = null;
  changed('selected');
}

// After a deletion the summaries are read again: counts, newest records and unread counts follow
// the store.
export async function deleteMessage(id) {
  const res = await call('deleteMessage', { id });
  if (res.ok) await refreshInbox();
  return res;
}

/** Deletes one of the user's own messages for everyone in its conversation. */
export async function deleteForEveryone(record) {
  if (!record?.rumorId) return { ok: false };
  const res = await call('deleteForEveryone', { target: record.rumorId });
  if (res.ok) await refreshInbox();
  else toast('Not deleted: ' + (res.err || 'failed'), 3500);
  return res;
}

export async function deleteThread(pkHex) {
  const res = await call('deleteThread', { peerPkHex: pkHex });
  if (!res.ok) return res;
  // The pane must not keep showing the deleted chat.
  if (state.selected === pkHex) state.selected = null;
  await refreshInbox();
  return res;
}
