// Two-party calls: placing a ring, receiving one, accepting, declining, crossing rings, the
// Answer and the peer's Hangup.
import { NO_ANSWER_MS, RING_RESEND_MS } from '../constants.js';
import { body } from '../signals.js';
import { hasEnded } from '../replay-guard.js';
import { isGroup, isOver } from './draft.js';
import {
  clearTimers,
  endLocal,
  failureReason,
  forgetPending,
  hangup,
  pruneLeg,
  receiveRing,
  rememberEnded,
  resetIdle,
  setPhase,
  setUpConference,
  strangerRing,
  tearDown,
} from './conference.js';
import { isStale, openLeg, takeEarlyIce } from './legs.js';
import { ringUnanswered } from './history.js';
import { acceptInvitation, memberLeaves, memberOffer, waitForMember } from './group.js';

// The user rings `peer`. The ring starts once the own key is known (`placed`); until then this
// side counts as busy.
export function place(t, { peer, label, media }) {
  const { s } = t;
  if (s.conf.phase !== 'idle' || s.placing) {
    t.effect('log', { text: 'call: busy, ignoring start' });
    t.result(false, 'already on a call');
    return;
  }
  s.placing = { peer: String(peer ?? '').toLowerCase(), label, media };
}

export function placed(t, { callId }) {
  const { s } = t;
  const p = s.placing;
  if (!p) return;
  s.placing = null;
  const { crossing } = p;
  if (crossing && yields(s.conf, crossing.from)) {
    // The peer rang this side while the own key was asked for, and this side yields: the call
    // being placed is the peer's.
    answerCrossing(t, crossing);
    t.result(true);
    return;
  }
  clearTimers(t);
  setUpConference(t, { callId, peer: p.peer, label: p.label, direction: 'out', media: p.media, hostHex: s.conf.selfHex });
  setPhase(t, 'ringing-out');
  if (crossing) keepCrossing(t, crossing);
  openLeg(t, p.peer, 'ring');
}

// The outcome of a placing flow whose conference went away: yielding to the peer's crossing
// ring keeps the call with that peer going.
function staleResult(t, peer) {
  const { conf } = t.s;
  if (conf.peerPkHex === peer && !isOver(conf)) t.result(true);
  else t.result(false, 'call ended');
}

// The caller's Offer (or an invitee's Offer to a member) is ready to go.
export function offerMade(t, { peer, callId, role, sdp }) {
  const { s } = t;
  if (isStale(s.conf, callId)) {
    if (role === 'ring') staleResult(t, peer);
    return;
  }
  const leg = s.legs.get(peer);
  if (role === 'ring') {
    const ring = body.offer(callId, sdp, s.conf.media);
    if (leg) leg.ring = ring;
    t.sendTo(peer, ring, { type: 'ring-sent', peer, callId });
    return;
  }
  const ring = body.offer(callId, sdp, 'audio');
  if (leg) leg.ring = ring;
  t.sendTo(peer, ring);
  waitForMember(t, peer);
  // A member may see this Offer before the host's Join naming this side; it goes again like a
  // ring until it is answered.
  for (const ms of RING_RESEND_MS) t.effect('timer', { name: 'member-resend', key: peer, ms, callId });
}

// The first send of the ring has completed: the resends and the no-answer check count from here.
export function ringSent(t, { peer, callId }) {
  if (isStale(t.s.conf, callId)) {
    staleResult(t, peer);
    return;
  }
  for (const ms of RING_RESEND_MS) t.effect('timer', { name: 'resend', key: peer, ms, callId });
  t.effect('timer', { name: 'no-answer', ms: NO_ANSWER_MS, callId });
  t.result(true);
}

export function answerMade(t, { peer, callId, role, sdp }) {
  if (isStale(t.s.conf, callId) && role === 'accept') return;
  t.sendTo(peer, body.answer(callId, sdp));
  if (role === 'member') t.effect('render');
}

// Placing, accepting or answering failed on the way (capture, the connection, the bridge).
export function failed(t, { peer, callId, role, error, superseded }) {
  const { s } = t;
  if (superseded || isStale(s.conf, callId)) {
    if (role === 'ring') staleResult(t, peer);
    return;
  }
  if (role === 'member') {
    // One member's Offer could not be applied: that member goes, the conference stays.
    if (s.legs.has(peer)) pruneLeg(t, peer, 'ice-failed');
    else {
      s.conf.participants.delete(peer);
      t.effect('render');
    }
    return;
  }
  const reason = failureReason(error);
  s.conf.lastError = reason;
  hangup(t, reason);
  if (role === 'ring') t.result(false, reason);
}

export function accept(t) {
  const { s } = t;
  if (s.conf.phase !== 'ringing-in' || !s.held) return;
  if (s.held.invite) {
    acceptInvitation(t);
    return;
  }
  const { sdp, from } = s.held;
  s.held = null;
  setPhase(t, 'connecting');
  t.effect('ring-tone', { on: false });
  openLeg(t, from, 'accept', { sdp, early: takeEarlyIce(t, from) });
}

export function decline(t) {
  const { s } = t;
  const { conf } = s;
  if (conf.phase !== 'ringing-in') return;
  t.effect('ring-tone', { on: false });
  const peer = s.held?.from ?? conf.peerPkHex;
  s.held = null;
  if (peer && conf.callId) t.sendTo(peer, body.hangup(conf.callId, 'busy'));
  ringUnanswered(t, 'declined');
  rememberEnded(t, conf.callId);
  tearDown(t);
  resetIdle(t);
}

// Two users who ring each other at once: the lower key drops its own ring and answers the
// other's, the higher key keeps its call. The higher key leaves the lower key's ring unanswered
// rather than refusing it at once: a refusal could reach the lower key before the higher key's
// ring does and end both calls. The ring is refused as busy only should the higher key's own call
// end unanswered. A refusal of the dropped ring names a call that no longer matches anything.
const crosses = (conf, msg) =>
  conf.phase === 'ringing-out' && !isGroup(conf) && msg.from === conf.peerPkHex && !!conf.selfHex;

// Whether this side drops its own ring for the one from `from`: the lower key does.
const yields = (conf, from) => !!conf.selfHex && conf.selfHex < from;

// The lower key's side of crossing rings: the peer's ring is taken and answered at once.
function answerCrossing(t, msg) {
  receiveRing(t, msg);
  accept(t);
}

// The higher key's side of crossing rings (or either side with the own key unknown, where both
// refuse).
function keepCrossing(t, msg) {
  if (t.s.conf.selfHex && t.s.conf.selfHex > msg.from) t.s.crossed = msg.callId;
  else t.sendTo(msg.from, body.hangup(msg.callId, 'busy'));
}

// Who the ring ringing here comes from.
const ringingFrom = (s) => s.held?.from ?? s.conf.peerPkHex;

export function onOffer(t, msg) {
  const { s } = t;
  const { conf } = s;
  if (hasEnded(s.ended, msg.callId)) return;
  if (msg.callId === conf.callId) {
    // A member's Offer, or else a repeated ring, dropped.
    if (!isOver(conf)) memberOffer(t, msg);
    return;
  }
  if (msg.stranger) {
    strangerRing(t, msg);
    return;
  }
  if (s.placing) {
    // A call is being placed and the own key is still being asked for. The peer being called
    // rings this side at the same moment: who yields is decided once the key is known (`placed`).
    // Anyone else is told busy, as when ringing out.
    if (s.placing.peer === msg.from) s.placing.crossing = msg;
    else t.sendTo(msg.from, body.hangup(msg.callId, 'busy'));
    return;
  }
  if (conf.phase === 'ringing-in' && msg.from !== ringingFrom(s)) {
    // Someone else's ring while one rings: busy to them; the ring that came first goes on.
    t.sendTo(msg.from, body.hangup(msg.callId, 'busy'));
    return;
  }
  if (isOver(conf) || conf.phase === 'ringing-in') {
    // Idle, the end screen, or the same caller ringing again under a new call: it rings.
    receiveRing(t, msg);
    return;
  }
  if (crosses(conf, msg)) {
    if (!yields(conf, msg.from)) keepCrossing(t, msg);
    else {
      rememberEnded(t, conf.callId);
      answerCrossing(t, msg);
    }
    return;
  }
  t.sendTo(msg.from, body.hangup(msg.callId, 'busy'));
}

export function onAnswer(t, msg) {
  const { s } = t;
  if (msg.callId !== s.conf.callId) return;
  const leg = s.legs.get(msg.from);
  // Repeats delivered by several relays are dropped.
  if (!leg || leg.closed || leg.answered) return;
  leg.answered = true;
  // A peer that answers has dropped any ring of its own that crossed ours.
  if (msg.from === s.conf.peerPkHex) s.crossed = null;
  forgetPending(t, msg.from);
  if (s.conf.phase === 'ringing-out') setPhase(t, 'connecting');
  t.effect('apply-answer', { peer: msg.from, callId: msg.callId, sdp: msg.sdp });
}

// The Answer could not be applied: in a group that member's leg goes, else the call ends.
export function answerFailed(t, { peer, callId, error }) {
  const { s } = t;
  if (isStale(s.conf, callId)) return;
  if (isGroup(s.conf)) pruneLeg(t, peer, 'ice-failed');
  else hangup(t, error?.message || String(error));
}

export function onHangup(t, msg) {
  const { s } = t;
  const { conf } = s;
  if (msg.callId !== conf.callId || isOver(conf)) return;
  if (isGroup(conf)) {
    memberLeaves(t, msg);
    return;
  }
  if (msg.from !== conf.peerPkHex) return;
  conf.lastError = msg.reason ?? null;
  endLocal(t);
}

// The user signs out: a call being placed is dropped before it rings, any call or ring is hung
// up (the peer is told), and the machine is idle at once, with nothing carried over to whoever
// signs in next.
export function signOut(t) {
  const { s } = t;
  s.placing = null;
  s.held = null;
  hangup(t, 'signed-out');
  resetIdle(t);
}

// A ring nobody took stops by itself, as missed; the caller is not told (it may be gone).
export function onRingTimeout(t, { callId }) {
  const { conf } = t.s;
  if (conf.phase !== 'ringing-in' || conf.callId !== callId) return;
  conf.lastError = 'missed';
  endLocal(t);
}

// The caller's timers: the ring sent again, the 30 s without an Answer.
export function onRingTimer(t, { name, key, callId }) {
  const { s } = t;
  const { conf } = s;
  if (conf.phase !== 'ringing-out' || conf.callId !== callId) return;
  if (name === 'no-answer') hangup(t, 'no-answer');
  else {
    const ring = s.legs.get(key)?.ring;
    if (ring) t.sendTo(key, ring);
  }
}
