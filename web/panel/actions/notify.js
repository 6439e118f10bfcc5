// Telling the user about new messages and rings outside the window: a desktop notification per
// conversation (updated, not stacked) while the window is in the background, the new-message
// sound, a notification's click opening its conversation or the call, and a notification taken
// away once its conversation is read. The unread total in the title and on the launcher is drawn
// by the `unread` view.
import { state } from '../core/state.js';
import { NOTIFICATION_PREFS_KEY, readJson, writeJson } from '../core/prefs.js';
import { askToNotify, onNoticeClicked, showNotice, windowActive, withdrawNotice } from '../core/desktop.js';
import { playChime } from '../core/tone.js';
import { peerLabel } from '../models/labels.js';
import { peerOf, unreadCount } from '../models/conversations.js';
import { CALL_TAG, callNotice, chatTag, firstLine, isNews, messageNotice, notificationPrefs, peerOfTag, reactionNotice, reactionTag } from '../models/notices.js';
import { isReaction } from '../models/message-lines.js';
import { fileLine, isFileRecord } from '../models/files.js';
import { selectThread } from './inbox.js';

export const getNotificationPrefs = () => notificationPrefs(readJson(NOTIFICATION_PREFS_KEY, null, (v) => v && typeof v === 'object'));

export function setNotificationPref(name, on) {
  const prefs = { ...getNotificationPrefs(), [name]: Boolean(on) };
  writeJson(NOTIFICATION_PREFS_KEY, prefs);
  if (name === 'notify' && on) askToNotify();
  if (name === 'notify' && !on) withdrawAll();
  return prefs;
}

// What the notifications show is in `state.notices`: `chats` (conversation tag -> what its
// notification shows since it was last cleared), `ring` (the ring's, while it shows), `reactions`
// (reaction notification tag -> its conversation, while it shows) and `reactionsTold`.
// A person's reaction to a message is told once, however often they change or take it back; the
// oldest of those told are forgotten past this bound.
const REACTIONS_TOLD_MAX = 2000;

/** Takes away the notifications of conversations, reactions and the ring (at the end of a session, or turned off). */
export function withdrawAll() {
  const { chats, reactions, ring } = state.notices;
  for (const tag of [...chats.keys(), ...reactions.keys()]) withdrawNotice(tag);
  chats.clear();
  reactions.clear();
  if (ring) withdrawNotice(CALL_TAG);
  state.notices.ring = null;
}

const showChat = (tag, { label, text, count }) =>
  showNotice(tag, messageNotice({ label, text, count, previews: getNotificationPrefs().previews }));

/** Whether an arrived record is news: the session's, dated after its sign-in and the read mark. */
export function isNewsNow(record) {
  const session = state.session;
  const peer = peerOf(record);
  if (!state.ready || !session || !peer) return false;
  return isNews(record, { me: session.pkHex, liveSince: session.liveSince, readUpTo: state.readState[peer] });
}

/** A message the inbox has just taken into its conversation: news is told outside the window. */
export function messageArrived(payload) {
  const record = payload?.record;
  const peer = peerOf(record);
  if (!isNewsNow(record)) return;
  if (isReaction(record)) {
    reactionArrived(peer, record, payload.reactedTo);
    return;
  }
  const active = windowActive();
  // In front of the user, in the conversation they are reading: nothing to tell.
  if (active && state.selected === peer) return;
  const prefs = getNotificationPrefs();
  if (prefs.sound) playChime();
  if (!prefs.notify || active) return;
  const tag = chatTag(peer);
  const { chats } = state.notices;
  const chat = { peer, label: peerLabel(state, peer), count: (chats.get(tag)?.count ?? 0) + 1, text: isFileRecord(record) ? fileLine(record) : record.text };
  chats.set(tag, chat);
  showChat(tag, chat);
}

// A reaction is told only when it is to one of the user's own messages (the bridge then says what
// that message was), the first time its author reacts to that message.
function reactionArrived(peer, record, reactedTo) {
  if (!reactedTo || typeof record.target !== 'string') return;
  const key = `${record.target}|${record.senderPkHex}`;
  const { reactionsTold } = state.notices;
  if (reactionsTold.has(key)) return;
  reactionsTold.add(key);
  if (reactionsTold.size > REACTIONS_TOLD_MAX) reactionsTold.delete(reactionsTold.values().next().value);
  const active = windowActive();
  if (active && state.selected === peer) return;
  const prefs = getNotificationPrefs();
  if (prefs.sound) playChime();
  if (!prefs.notify || active) return;
  const tag = reactionTag(peer);
  const line = isFileRecord(reactedTo) ? fileLine(reactedTo) : firstLine(reactedTo.text);
  const who = peerLabel(state, String(record.senderPkHex).toLowerCase());
  state.notices.reactions.set(tag, peer);
  showNotice(tag, reactionNotice({ label: peerLabel(state, peer), who, emoji: record.text, line, previews: prefs.previews }));
}

/**
 * A peer's profile the profiles action has just kept: a notification showing for them takes the
 * name they chose, in place. A first message from someone new is told before their profile is in.
 */
export function profileArrived(payload) {
  const peer = typeof payload?.pkHex === 'string' ? payload.pkHex.toLowerCase() : null;
  if (!peer) return;
  const tag = chatTag(peer);
  const { chats, ring } = state.notices;
  const chat = chats.get(tag);
  if (chat) {
    const label = peerLabel(state, peer);
    if (label !== chat.label) showChat(tag, Object.assign(chat, { label }));
  }
  if (ring?.peer === peer) {
    const label = peerLabel(state, peer);
    if (label !== ring.label) showNotice(CALL_TAG, callNotice(Object.assign(ring, { label })));
  }
}

function callPhase(phase) {
  const calls = globalThis.KestroCall;
  if (phase === 'ringing-in') {
    const prefs = getNotificationPrefs();
    const from = calls?.state?.peerPkHex;
    if (!prefs.notify || windowActive() || !from) return;
    const peer = String(from).toLowerCase();
    const ring = { peer, label: peerLabel(state, peer), video: calls.state.media === 'video' };
    state.notices.ring = ring;
    showNotice(CALL_TAG, callNotice(ring));
  } else if (state.notices.ring) {
    state.notices.ring = null;
    withdrawNotice(CALL_TAG);
  }
}

// A click on a conversation's (or its reactions') notification opens it; on the ring's, shows the call.
function clicked(tag) {
  if (tag === CALL_TAG) {
    globalThis.KestroCall?.restore?.();
    return;
  }
  const peer = peerOfTag(tag);
  state.notices.chats.delete(tag);
  state.notices.reactions.delete(tag);
  if (peer && state.ready) selectThread(peer);
}

/** Messages that expired: a notification that may show one of them is taken away. */
export function messagesExpired(payload) {
  for (const peer of Array.isArray(payload?.peers) ? payload.peers : []) {
    const tag = chatTag(String(peer).toLowerCase());
    if (!state.notices.chats.delete(tag)) continue;
    withdrawNotice(tag);
  }
}

/**
 * Takes away the notification of each conversation that has been read since it showed, and that
 * of reactions in the conversation open in front of the user.
 */
export function withdrawRead() {
  const { chats, reactions } = state.notices;
  if (reactions.size && state.selected && windowActive()) {
    const tag = reactionTag(state.selected);
    if (reactions.delete(tag)) withdrawNotice(tag);
  }
  for (const [tag, { peer }] of chats) {
    const thread = state.threads.get(peer);
    if (!thread || unreadCount(thread, state.readState[peer]) === 0) {
      chats.delete(tag);
      withdrawNotice(tag);
    }
  }
}

export function setupNotifications() {
  document.addEventListener('kestro-call-phase', (ev) => callPhase(ev.detail?.phase));
  onNoticeClicked(clicked);
}
