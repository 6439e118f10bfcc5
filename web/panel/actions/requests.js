// Message requests: which conversations are requests (the bridge says so of each conversation
// and each arrived message, and the call module of each ring from a stranger), one desktop
// notification for all of them, and accepting or blocking a request.
import { state } from '../core/state.js';
import { call } from '../core/bridge-call.js';
import { changed, changedSoon } from '../core/redraw.js';
import { onNoticeClicked, showNotice, withdrawNotice, windowActive } from '../core/desktop.js';
import { peerOf } from '../models/conversations.js';
import { isReaction } from '../models/message-lines.js';
import { REQUESTS_FOLDER, requestsNotice } from '../models/requests.js';
import { conversationKey } from '../../shared/conversation-key.js';
import { getNotificationPrefs, isNewsNow, messageArrived as notifyMessage } from './notify.js';
import { setActiveFolder } from './folders.js';
import { refreshInbox } from './inbox.js';
import { forgetCallsWith, startCall } from './calls.js';

export const REQUESTS_TAG = 'requests';

/** A message the bridge stored: one from a stranger puts its conversation among the requests. */
export function messageArrived(payload) {
  const peer = peerOf(payload?.record);
  if (!peer || payload?.record?.direction !== 'in' || !payload.request) return;
  if (!state.requests.has(peer)) {
    state.requests.add(peer);
    changedSoon('requests');
  }
}

/**
 * Tells of an arrived message outside the window: a request only in the one summary notification,
 * updated in place and never with a sound; any other message as usual.
 */
export function tellArrival(payload) {
  // A reaction is never a request's news; the notify action tells those to the user's own messages.
  if (!payload?.request || isReaction(payload.record)) {
    notifyMessage(payload);
    return;
  }
  const record = payload.record;
  const peer = peerOf(record);
  if (!isNewsNow(record)) return;
  const told = state.notices.requests; // the requests with news since the summary was last cleared
  if (!getNotificationPrefs().notify || windowActive() || told.has(peer)) return;
  told.add(peer);
  showNotice(REQUESTS_TAG, requestsNotice(told.size));
}

/** A ring from a stranger: it did not ring, its conversation is a request. */
export function strangerRang(detail) {
  const peer = conversationKey(detail?.peerPkHex);
  if (!peer || state.requests.has(peer)) return;
  state.requests.add(peer);
  changed('requests');
}

/** A peer became known (the user wrote, accepted or added them): no longer a request. */
export function peerKnown(payload) {
  const peer = conversationKey(payload?.pkHex);
  if (!peer || !state.requests.delete(peer)) return;
  state.notices.requests.delete(peer);
  changed('requests');
}

export function clearSummary() {
  if (!state.notices.requests.size) return;
  state.notices.requests.clear();
  withdrawNotice(REQUESTS_TAG);
}

/** The Requests folder, as its tab opens it. */
export function showRequests() {
  setActiveFolder(REQUESTS_FOLDER);
  clearSummary();
}

// A click on the summary notification opens the Requests folder.
onNoticeClicked(() => state.ready && showRequests(), { tag: REQUESTS_TAG });

export async function acceptRequest(pk) {
  const res = await call('acceptRequest', { peerPkHex: pk });
  if (res.ok) peerKnown({ pkHex: pk });
  return res;
}

export async function callBack(pk, video = false) {
  const res = await acceptRequest(pk);
  if (res.ok) startCall(pk, video);
  return res;
}

// The key's messages go; nothing from it is stored or rings from now on.
export async function blockPeer(pk) {
  const res = await call('blockPeer', { peerPkHex: pk });
  if (!res.ok) return res;
  state.requests.delete(pk);
  state.notices.requests.delete(pk);
  state.threads.delete(pk);
  forgetCallsWith(pk);
  if (state.selected === pk) state.selected = null;
  await refreshInbox();
  changed('requests');
  return res;
}

/** The keys blocked on this device (people and groups). */
export async function blockedPeers() {
  const res = await call('blockedPeers');
  return res.ok && Array.isArray(res.peers) ? res.peers.map(conversationKey).filter(Boolean) : [];
}

// Unblocked: what the key sends is taken again (as a request, until the user knows them).
export async function unblockPeer(pk) {
  const res = await call('unblockPeer', { peerPkHex: pk });
  if (res.ok) await refreshInbox();
  return res;
}
