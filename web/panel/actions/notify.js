// Telling the user about new messages and rings outside the window: a desktop notification per
// conversation (updated, not stacked) while the window is in the background, the new-message
// sound, the unread total in the title and on the launcher, and a notification's click opening
// its conversation or the call.
import { state } from '../core/state.js';
import { onBridgeEvent } from '../core/bridge-call.js';
import { NOTIFICATION_PREFS_KEY, readJson, writeJson } from '../core/prefs.js';
import {
  askToNotify,
  onNoticeClicked,
  showNotice,
  showUnreadCount,
  windowActive,
  withdrawNotice,
} from '../core/desktop.js';
import { playChime } from '../core/tone.js';
import { labelOf } from '../models/labels.js';
import { peerOf, unreadCount } from '../models/conversations.js';
import {
  CALL_TAG,
  callNotice,
  chatTag,
  isNews,
  messageNotice,
  notificationPrefs,
  peerOfTag,
  unreadTotal,
} from '../models/notices.js';
import { nowSeconds } from '../../shared/time.js';
import { selectThread } from './inbox.js';
import { missedRings } from './calls.js';

// How often the unread total is compared with what the title shows. Many actions change it
// (arrivals, reading, deleting, signing out, summaries read again); looking at the state keeps the
// title true to all of them without each having to report.
const UNREAD_CHECK_MS = 1000;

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
// Conversation tag -> messages in its notification since it was last cleared.
const counts = new Map();
let ringShown = false;
let shownTotal = -1;

const peerLabel = (pkHex) => labelOf(pkHex, { contacts: state.contacts, phoneMatches: state.phoneLookupMatches });

function withdrawAll() {
  for (const tag of counts.keys()) withdrawNotice(tag);
  counts.clear();
  if (ringShown) withdrawNotice(CALL_TAG);
  ringShown = false;
}

function statusChanged(status) {
  const pk = status?.pkHex ? String(status.pkHex).toLowerCase() : null;
  if (pk === me) return;
  me = pk;
  liveSince = pk ? nowSeconds() : Infinity;
  withdrawAll();
  checkUnread();
}

// Runs after the inbox took the record in (the inbox subscribed first).
function messageArrived(payload) {
  const record = payload?.record;
  const peer = peerOf(record);
  if (!state.ready || !peer || !isNews(record, { me: state.me?.pkHex, liveSince, readUpTo: state.readState[peer] })) return;
  checkUnread();
  const active = windowActive();
  // In front of the user, in the conversation they are reading: nothing to tell.
  if (active && state.selected === peer) return;
  const prefs = getNotificationPrefs();
  if (prefs.sound) playChime();
  if (!prefs.notify || active) return;
  const tag = chatTag(peer);
  const count = (counts.get(tag) ?? 0) + 1;
  counts.set(tag, count);
  showNotice(tag, messageNotice({ label: peerLabel(peer), text: record.text, count, previews: prefs.previews }));
}

function callPhase(phase) {
  const calls = globalThis.KestroCall;
  if (phase === 'ringing-in') {
    const prefs = getNotificationPrefs();
    const from = calls?.state?.peerPkHex;
    if (!prefs.notify || windowActive() || !from) return;
    ringShown = true;
    showNotice(CALL_TAG, callNotice({ label: peerLabel(String(from).toLowerCase()), video: calls.state.media === 'video' }));
  } else if (ringShown) {
    ringShown = false;
    withdrawNotice(CALL_TAG);
  }
}

function clicked(tag) {
  if (tag === CALL_TAG) {
    globalThis.KestroCall?.restore?.();
    return;
  }
  const peer = peerOfTag(tag);
  counts.delete(tag);
  if (peer && state.ready) selectThread(peer);
}

// Keeps the title and launcher count on the unread total, and takes away the notification of a
// conversation that has been read.
function checkUnread() {
  const total = state.ready ? unreadTotal(state.threads, state.readState, missedRings()) : 0;
  if (total !== shownTotal) {
    shownTotal = total;
    showUnreadCount(total);
  }
  for (const tag of counts.keys()) {
    const peer = peerOfTag(tag);
    const thread = peer ? state.threads.get(peer) : null;
    if (!thread || unreadCount(thread, state.readState[peer]) === 0) {
      counts.delete(tag);
      withdrawNotice(tag);
    }
  }
}

export function setupNotifications() {
  onBridgeEvent('kestro-status-update', statusChanged);
  onBridgeEvent('kestro-message', messageArrived);
  document.addEventListener('kestro-call-phase', (ev) => callPhase(ev.detail?.phase));
  onNoticeClicked(clicked);
  setInterval(checkUnread, UNREAD_CHECK_MS);
}
