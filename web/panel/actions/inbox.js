// Reading and changing the conversations: the inbox, a message that arrived, opening, reading
// and deleting threads.
import { state } from '../core/state.js';
import { bridge, call } from '../core/bridge-call.js';
import { redraw, redrawSoon } from '../core/redraw.js';
import { groupByPeer, insertByTime, peerOf, readMarkFor } from '../models/conversations.js';
import { withFailedSends } from './failed-sends.js';

function setMessages(stored) {
  const messages = withFailedSends(stored);
  state.messages = messages;
  state.threads = groupByPeer(messages);
  state.messageIds = new Set(messages.map((m) => m.id));
}

// Reads the whole inbox. Requests made while a read is under way are served by one more read
// after it, not by one read each, so a burst of events costs two reads at most.
let reading = null;
let readAgain = false;

export function refreshInbox() {
  if (!bridge() || !state.ready) return Promise.resolve();
  if (reading) {
    readAgain = true;
    return reading;
  }
  reading = (async () => {
    do {
      readAgain = false;
      const res = await call('inbox');
      if (!state.ready) return;
      if (res.ok) {
        setMessages(Array.isArray(res.messages) ? res.messages : []);
        state.readState = res.readState && typeof res.readState === 'object' ? res.readState : {};
      }
      redraw('list', 'thread');
    } while (readAgain);
  })().finally(() => {
    reading = null;
  });
  return reading;
}

// A message the bridge stored. An event that carries its record adds just that record; one
// without reads the inbox again.
export function messageArrived(payload) {
  const record = payload?.record;
  if (!record || typeof record !== 'object' || typeof record.id !== 'string') return refreshInbox();
  if (!state.ready || (state.me && record.meHex && record.meHex !== state.me.pkHex)) return;
  if (state.messageIds?.has(record.id)) return;
  const peer = peerOf(record);
  if (!peer) return;
  let thread = state.threads.get(peer);
  if (!thread) {
    thread = { peerPkHex: peer, messages: [] };
    state.threads.set(peer, thread);
  }
  insertByTime(thread.messages, record);
  state.messages.push(record);
  (state.messageIds ??= new Set()).add(record.id);
  redrawSoon('list', 'thread');
}

// Reloads the contacts; `draw` false leaves the redraw to the caller (sign-in draws once, with
// the inbox, instead of drawing a contacts-only list first).
export async function refreshContacts({ draw = true } = {}) {
  if (!bridge()) return;
  const res = await call('contactsList');
  if (!res.ok) return;
  state.contacts = Array.isArray(res.contacts) ? res.contacts : [];
  if (draw) redraw('list', 'thread', 'peer');
}

// Marks a chat read up to its last message, or up to now when it has none.
export async function markRead(pkHex) {
  const upTo = readMarkFor(state.threads.get(pkHex));
  const res = await call('markThreadRead', { peerPkHex: pkHex, upToCreatedAt: upTo });
  if (res.ok) {
    state.readState[pkHex] = res.readUpTo ?? Math.max(upTo, Number(state.readState[pkHex]) || 0);
    redraw('list');
  }
  return res;
}

export async function selectThread(pkHex) {
  state.selected = pkHex;
  await markRead(pkHex);
  redraw('list', 'thread');
}

export function closeThread() {
  state.selected = null;
  redraw('list', 'thread');
}

function forget(isGone) {
  setMessages(state.messages.filter((m) => !isGone(m)));
  redraw('list', 'thread');
}

export async function deleteMessage(id) {
  const res = await call('deleteMessage', { id });
  if (res.ok) forget((m) => m.id === id);
  return res;
}

export async function deleteThread(pkHex) {
  const res = await call('deleteThread', { peerPkHex: pkHex });
  if (!res.ok) return res;
  // The pane must not keep showing the deleted chat.
  if (state.selected === pkHex) state.selected = null;
  forget((m) => peerOf(m) === pkHex);
  return res;
}
