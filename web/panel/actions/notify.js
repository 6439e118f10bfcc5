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
import { isReaction } from '../models/rooms.js';
import { nowSeconds } from '../../shared/time.js';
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

// The identity signed in and the moment its sign-in began (seconds); before that, nothing is news.
let me = null;
let liveSince = Infinity;
// Conversation tag -> what its notification shows since it was last cleared:
// { peer, label, count, text } (`text` the newest message's).
const chats = new Map();
// The ring's notification while it shows: { peer, label, video }.
let ring = null;
// Reaction notification tag -> its conversation, while it shows.
const reactions = new Map();
// "target|sender" of the reactions told: a person's reaction to a message is told once, however
// often they change or take it back. The oldest are forgotten past the bound.
const reactionsTold = new Set();
const REACTIONS_TOLD_MAX = 2000;

function withdrawAll() {
  for (const tag of [...chats.keys(), ...reactions.keys()]) withdrawNotice(tag);
  chats.clear();
  reactions.clear();
  if (ring) withdrawNotice(CALL_TAG);
  ring = null;
}

const showChat = (tag, { label, text, count }) =>
  showNotice(tag, messageNotice({ label, text, count, previews: getNotificationPrefs().previews }));

/** A bridge status: a new identity starts a new session of news, and its notifications go. */
export function statusChanged(status) {
  const pk = status?.pkHex ? String(status.pkHex).toLowerCase() : null;
  if (pk === me) return;
  me = pk;
  liveSince = pk ? nowSeconds() : Infinity;
  reactionsTold.clear();
  withdrawAll();
}

/** A message the inbox has just taken into its conversation: news is told outside the window. */
export function messageArrived(payload) {
  const record = payload?.record;
  const peer = peerOf(record);
  if (!state.ready || !peer || !isNews(record, { me: state.me?.pkHex, liveSince, readUpTo: state.readState[peer] })) return;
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
  const chat = { peer, label: peerLabel(state, peer), count: (chats.get(tag)?.count ?? 0) + 1, text: isFileRecord(record) ? fileLine(record) : record.text };
  chats.set(tag, chat);
  showChat(tag, chat);
}

// A reaction is told only when it is to one of the user's own messages (the bridge then says what
// that message was), the first time its author reacts to that message.
function reactionArrived(peer, record, reactedTo) {
  if (!reactedTo || typeof record.target !== 'string') return;
  const key = `${record.target}|${record.senderPkHex}`;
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
  reactions.set(tag, peer);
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
    ring = { peer, label: peerLabel(state, peer), video: calls.state.media === 'video' };
    showNotice(CALL_TAG, callNotice(ring));
  } else if (ring) {
    ring = null;
    withdrawNotice(CALL_TAG);
  }
}

// Notifications of other actions (the requests summary): tag -> what a click on it does.
const tagClicks = new Map();

/** `onClick` runs when the user clicks the notification of `tag` (one not of a conversation). */
export function onTagClicked(tag, onClick) {
  tagClicks.set(tag, onClick);
}

function clicked(tag) {
  if (tag === CALL_TAG) {
    globalThis.KestroCall?.restore?.();
    return;
  }
  if (tagClicks.has(tag)) {
    if (state.ready) tagClicks.get(tag)();
    return;
  }
  const peer = peerOfTag(tag);
  chats.delete(tag);
  reactions.delete(tag);
  if (peer && state.ready) selectThread(peer);
}

/** Messages that expired: a notification that may show one of them is taken away. */
export function messagesExpired(payload) {
  for (const peer of Array.isArray(payload?.peers) ? payload.peers : []) {
    const tag = chatTag(String(peer).toLowerCase());
    if (!chats.has(tag)) continue;
    chats.delete(tag);
    withdrawNotice(tag);
  }
}

/**
 * Takes away the notification of each conversation that has been read since it showed, and that
 * of reactions in the conversation open in front of the user.
 */
export function withdrawRead() {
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
