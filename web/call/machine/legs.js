// What the machine knows of each leg, and the reports the peer links make about them: a leg
// opened, connected, failed or closed, a local candidate to send, a remote one to route.
import { body } from '../signals.js';
import { isOver } from './draft.js';
import { pruneLeg, setPhase } from './conference.js';

const EARLY_ICE_LIMIT = 64;
const STRAY_CALLS_LIMIT = 8;

// A leg for `peer` is (re)opened; the runtime brings up its connection. `role`: 'ring' (the
// caller's Offer), 'accept' (answering the held ring), 'member' (answering a member's Offer),
// 'invite-offer' (an invitee's Offer to a member).
export function newLeg(t, peer, fields = {}) {
  const leg = { answered: false, offerSdp: null, startedMs: 0, ring: null, closed: false, ...fields };
  t.s.legs.set(peer, leg);
  return leg;
}

export function openLeg(t, peer, role, extra = {}) {
  newLeg(t, peer, role === 'member' ? { offerSdp: extra.sdp } : {});
  t.effect('open-leg', { peer, callId: t.s.conf.callId, role, ...extra });
}

// The conference a flow began for is gone (ended, replaced, or yielded to the peer's ring).
export const isStale = (conf, callId) => conf.callId !== callId || isOver(conf);

// Early candidates for `peer`, handed to its leg once the remote description is applied.
export function takeEarlyIce(t, peer) {
  const list = t.s.earlyIce.get(peer) ?? [];
  t.s.earlyIce.delete(peer);
  return list;
}

function keepEarly(t, peer, candidate) {
  const list = t.s.earlyIce.get(peer) ?? [];
  if (list.length < EARLY_ICE_LIMIT) list.push(candidate);
  t.s.earlyIce.set(peer, list);
}

// Candidates of a callId not seen yet: they travel apart from their Offer and may overtake it.
function keepStray(t, msg, ended) {
  if (ended) return;
  const { strayIce } = t.s;
  let entry = strayIce.get(msg.callId);
  if (!entry) {
    if (strayIce.size >= STRAY_CALLS_LIMIT) strayIce.delete(strayIce.keys().next().value);
    entry = { from: msg.from, list: [] };
    strayIce.set(msg.callId, entry);
  }
  if (entry.from === msg.from && entry.list.length < EARLY_ICE_LIMIT) entry.list.push(msg.candidate);
}

export function onIce(t, msg, ended) {
  const { s } = t;
  const { conf } = s;
  if (msg.callId !== conf.callId) {
    keepStray(t, msg, ended);
    return;
  }
  const leg = s.legs.get(msg.from);
  if (leg && !leg.closed) {
    t.effect('add-ice', { peer: msg.from, candidate: msg.candidate });
    return;
  }
  if (msg.from !== conf.peerPkHex) {
    // A member whose leg is not up yet (its Offer is on its way or being applied).
    const known = s.pending.has(msg.from) || conf.participants.has(msg.from) || s.strayOffers.has(msg.from);
    if (!isOver(conf) && known) keepEarly(t, msg.from, msg.candidate);
    return;
  }
  // The caller's candidates while its ring waits for the user, so that a callee whose only path
  // is a relay still learns the caller's addresses.
  if (conf.direction === 'in') keepEarly(t, msg.from, msg.candidate);
}

export function onLocalIce(t, { peer, cand, mid, mline }) {
  if (t.s.conf.callId) t.sendTo(peer, body.ice(t.s.conf.callId, cand, mid, mline));
}

export function onLegConnected(t, { peer }) {
  const { s } = t;
  const { conf } = s;
  const leg = s.legs.get(peer);
  if (leg && !leg.startedMs) leg.startedMs = t.now;
  if (!conf.activeSinceMs) conf.activeSinceMs = t.now;
  const p = conf.participants.get(peer);
  if (p) p.phase = 'active';
  if (conf.phase === 'connecting' || conf.phase === 'ringing-out') setPhase(t, 'active');
  t.effect('render');
}

export function onLegFailed(t, { peer, reason }) {
  pruneLeg(t, peer, reason ?? 'ice-failed');
}

export function onLegClosed(t, { peer }) {
  const leg = t.s.legs.get(peer);
  if (leg) leg.closed = true;
}

// A video call whose camera was refused goes on as audio.
export function onCameraFallback(t) {
  t.s.conf.media = 'audio';
  t.s.conf.lastError = 'camera-denied-fallback-audio';
}

// Only legs with their connection: who gets presence, Joins and a Leave.
export const liveLegs = (s) => [...s.legs].filter(([, l]) => !l.closed).map(([peer]) => peer);
