// Group conferences: an audio-only full mesh of at most MAX_ROSTER members, the local user
// included. The host adds members with Join messages; an invitee offers to every member it was
// named, and members answer those Offers. Members leave on their own Leave (or Hangup) only;
// presence carries the mute state and never removes anybody.
import { MAX_ROSTER, PENDING_PEER_OFFER_TIMEOUT, PRESENCE_TICK_MS } from '../constants.js';
import { body } from '../signals.js';
import { hasEnded } from '../replay-guard.js';
import { hex64 } from '../../shared/key-text.js';
import { ACTIVE_PHASES, isGroup, isHost, isOver } from './draft.js';
import {
  afterMemberGone,
  endLocal,
  forgetPending,
  participant,
  pruneLeg,
  receiveRing,
  setPhase,
  strangerRing,
} from './conference.js';
import { liveLegs, newLeg, openLeg, takeEarlyIce } from './legs.js';

// A member who has PENDING_PEER_OFFER_TIMEOUT to speak (send its Offer, or answer ours); when
// the time runs out it is dropped without a message.
export function waitForMember(t, peer, label = null) {
  const { s } = t;
  s.pending.set(peer, s.pending.get(peer) ?? label);
  t.effect('timer', { name: 'pending', key: peer, ms: PENDING_PEER_OFFER_TIMEOUT });
}

function registerPending(t, peer, label) {
  const { s } = t;
  if (peer === s.conf.selfHex || s.pending.has(peer) || s.conf.participants.has(peer)) return;
  waitForMember(t, peer, label);
}

function startHeartbeat(t) {
  if (t.s.heartbeat) return;
  t.s.heartbeat = true;
  t.effect('timer', { name: 'presence', ms: PRESENCE_TICK_MS, repeat: true });
}

// A call that becomes a group carries audio only: the camera stops sending, nothing is
// renegotiated.
function dropToAudio(t) {
  t.s.conf.media = 'audio';
  t.s.conf.remoteHasVideo = false;
  t.effect('video-off');
}

// The host adds `peer`: the invitee gets the whole roster, every other live leg the new key.
export function add(t, { peer, label, groupsEnabled }) {
  const { s } = t;
  const { conf } = s;
  const refuse = (err) => t.result(false, err);
  if (!groupsEnabled) return refuse('groups disabled');
  if (conf.phase !== 'active') return refuse('not in a call');
  if (!isHost(conf)) return refuse('not host');
  if (conf.participants.size + 1 >= MAX_ROSTER) return refuse('full');
  const key = String(peer ?? '').toLowerCase();
  if (key === conf.selfHex) return refuse('self');
  if (conf.participants.has(key) || s.pending.has(key)) return refuse('already in call');
  const roster = [conf.selfHex, ...[...conf.participants.keys()].filter((k) => k !== key)];
  const existing = liveLegs(s).filter((k) => k !== key);
  waitForMember(t, key, label ?? null);
  conf.participants.set(key, participant(t, key, 'pending', 0, label ?? null));
  t.sendTo(key, body.join(conf.callId, roster));
  for (const other of existing) t.sendTo(other, body.join(conf.callId, [key]));
  if (conf.media === 'video') dropToAudio(t);
  startHeartbeat(t);
  t.effect('render');
  return t.result(true);
}

// A Join: a roster change from the host of this conference, or an invitation to a new one.
// `labels` gives each listed key's label.
export function onJoin(t, msg) {
  const { s } = t;
  const { conf } = s;
  const labels = msg.labels ?? {};
  if (hasEnded(s.ended, msg.callId)) return;
  // A roster with anything but keys in it is refused whole.
  // A roster names keys only, in their lowercase form.
  if (!Array.isArray(msg.participants) || !msg.participants.every((k) => hex64(k) === k)) return;
  if (msg.callId === conf.callId && !isOver(conf)) {
    if (!conf.hostHex || msg.from !== conf.hostHex) return;
    const fresh = msg.participants.filter((k) => k !== conf.selfHex && !conf.participants.has(k) && !s.pending.has(k));
    const size = conf.participants.size + 1 + fresh.length;
    if (size > MAX_ROSTER) {
      t.sendTo(msg.from, body.leave(msg.callId, 'full'));
      return;
    }
    if (size > 2 && conf.media === 'video') dropToAudio(t);
    for (const k of fresh) registerPending(t, k, labels[k] ?? null);
    if (size > 2) startHeartbeat(t);
    for (const k of fresh) {
      const early = s.strayOffers.get(k);
      s.strayOffers.delete(k);
      if (early) memberOffer(t, early, { holdForInvite: false });
    }
    t.effect('render');
    return;
  }
  if (s.placing || ACTIVE_PHASES.includes(conf.phase)) {
    if (msg.stranger) strangerRing(t, msg, 'audio');
    else t.sendTo(msg.from, body.leave(msg.callId, 'busy'));
    return;
  }
  if (msg.stranger) {
    // Only someone the user knows can invite them: a stranger's invitation does not ring.
    strangerRing(t, msg, 'audio');
    return;
  }
  const listed = msg.participants.filter((k) => k !== conf.selfHex);
  if (listed.length + 1 > MAX_ROSTER) {
    t.sendTo(msg.from, body.leave(msg.callId, 'full'));
    return;
  }
  receiveRing(t, msg, () => {
    for (const k of listed) {
      if (k === msg.from || k === conf.selfHex || t.s.conf.participants.has(k)) continue;
      registerPending(t, k, labels[k] ?? null);
      t.s.conf.participants.set(k, participant(t, k, 'pending', 0, labels[k] ?? null));
    }
  });
}

// Brings up a member's leg from its Offer and answers it.
function answerMember(t, msg) {
  const { s } = t;
  forgetPending(t, msg.from);
  if (!s.conf.participants.has(msg.from)) {
    s.conf.participants.set(msg.from, participant(t, msg.from, 'connecting', t.now, msg.label ?? null));
  }
  openLeg(t, msg.from, 'member', { sdp: msg.sdp, early: takeEarlyIce(t, msg.from) });
}

// An Offer on the current callId. It is a member's when the sender was named to this side
// (pending) or, in a group, is a member; otherwise it is a repeated ring.
export function memberOffer(t, msg, { holdForInvite = true } = {}) {
  const { s } = t;
  const { conf } = s;
  const member = s.pending.has(msg.from) || (isGroup(conf) && conf.participants.has(msg.from));
  if (!member) {
    // Only a member sends Offers on a conference already under way; a stranger's is kept in
    // case the host's Join naming it follows, and otherwise goes with the call.
    if (conf.phase === 'active' && !conf.participants.has(msg.from) && msg.from !== conf.selfHex) {
      if (s.strayOffers.size < MAX_ROSTER || s.strayOffers.has(msg.from)) s.strayOffers.set(msg.from, msg);
    }
    return;
  }
  const leg = s.legs.get(msg.from);
  if (leg && !leg.closed && leg.offerSdp === msg.sdp) return; // the same Offer sent again
  if (holdForInvite && s.held?.invite) {
    // Not accepted yet: no capture before the user says so. Answered on Accept.
    forgetPending(t, msg.from);
    s.held.memberOffers.set(msg.from, msg);
    return;
  }
  answerMember(t, msg);
}

// Accepting an invitation: answer the members who already offered, and offer to the host and
// to every other member named, each of whom has PENDING_PEER_OFFER_TIMEOUT to answer.
export function acceptInvitation(t) {
  const { s } = t;
  const { conf } = s;
  const invite = s.held;
  s.held = null;
  setPhase(t, 'connecting');
  t.effect('ring-tone', { on: false });
  const offered = [...invite.memberOffers.values()];
  const targets = [conf.hostHex, ...s.pending.keys()].filter((k) => k && !invite.memberOffers.has(k));
  const labels = new Map([...s.pending, ...offered.map((m) => [m.from, m.label ?? null])]);
  for (const k of [...s.pending.keys(), ...invite.memberOffers.keys()]) {
    forgetPending(t, k);
    const p = conf.participants.get(k);
    if (p) p.phase = 'connecting';
    else conf.participants.set(k, participant(t, k, 'connecting', t.now, labels.get(k) ?? null));
  }
  t.effect('render');
  const legs = [];
  for (const peer of targets) {
    newLeg(t, peer);
    legs.push({ peer, role: 'invite-offer' });
  }
  for (const m of offered) {
    newLeg(t, m.from, { offerSdp: m.sdp });
    legs.push({ peer: m.from, role: 'member', sdp: m.sdp, early: takeEarlyIce(t, m.from) });
  }
  // One capture for every leg (one prompt), then every leg at once.
  t.effect('open-invitation', { callId: conf.callId, legs });
  if (isGroup(conf)) startHeartbeat(t);
}

// A member's Leave, or its Hangup in a group: only its own leg and roster slot go.
export function memberLeaves(t, msg) {
  const { s } = t;
  const { conf } = s;
  if (msg.callId !== conf.callId || isOver(conf)) return;
  if (conf.phase === 'ringing-in' && msg.from === conf.hostHex) {
    // The host gave up before this side answered its invitation: nothing is left to join.
    conf.lastError = msg.reason ?? null;
    endLocal(t);
    return;
  }
  forgetPending(t, msg.from);
  s.earlyIce.delete(msg.from);
  const leg = s.legs.get(msg.from);
  if (leg && !leg.closed) {
    // Its history report says why it went; the end screen shows only what the member said.
    pruneLeg(t, msg.from, msg.reason ?? 'peer left', msg.reason ?? null);
    return;
  }
  conf.participants.delete(msg.from);
  afterMemberGone(t, msg.reason ?? null);
}

export function onPresence(t, msg) {
  const { conf } = t.s;
  if (msg.callId !== conf.callId) return;
  const p = conf.participants.get(msg.from);
  if (!p) return;
  p.muted = !!msg.muted;
  p.lastSeenMs = t.now;
}

// The group's timers: a pending member's time is up, the presence heartbeat, an invitee's
// Offer sent again.
export function onGroupTimer(t, { name, key, callId }) {
  const { s } = t;
  const { conf } = s;
  if (name === 'pending') {
    if (!s.pending.has(key)) return;
    s.pending.delete(key);
    s.earlyIce.delete(key);
    if (s.legs.has(key)) {
      pruneLeg(t, key, 'no-answer');
      return;
    }
    conf.participants.delete(key);
    if (!isOver(conf)) afterMemberGone(t);
  } else if (name === 'presence') {
    if (conf.phase !== 'active' || !isGroup(conf)) return;
    for (const peer of liveLegs(s)) t.sendTo(peer, body.presence(conf.callId, conf.media, conf.muted));
  } else if (name === 'member-resend') {
    const leg = s.legs.get(key);
    if (conf.callId === callId && leg && !leg.closed && !leg.answered && leg.ring) t.sendTo(key, leg.ring);
  }
}
