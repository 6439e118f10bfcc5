// The life of one conference: setting it up, ending it, hanging up, returning to idle, and
// removing one member with its leg. The one place that decides a call is over.
import { END_GRACE_MS, REPLAY_GUARD_SIZE, RING_TIMEOUT_MS } from '../constants.js';
import { body } from '../signals.js';
import { addEnded, recentEnded } from '../replay-guard.js';
import { idleConference, isGroup, isOver, noUpgrade } from './draft.js';
import { callEnding, legEnded, ringUnanswered, strangerMissed } from './history.js';

export function participant(t, peerHex, phase, lastSeenMs, label) {
  return { peerHex, phase, muted: false, isSelf: false, isHost: peerHex === t.s.conf.hostHex, lastSeenMs, label };
}

export function setPhase(t, phase) {
  t.s.conf.phase = phase;
  t.effect('phase', { phase });
}

// Cancels every timer of the conference and forgets what they guarded: held upgrade, pending
// members, the presence heartbeat, the pinned dialect.
export function clearTimers(t) {
  const { s } = t;
  s.pending.clear();
  s.earlyIce.clear();
  s.strayOffers.clear();
  s.heartbeat = false;
  s.upgrade = noUpgrade();
  s.dialect = null;
  s.crossed = null;
  t.effect('clear-timers');
}

// Every leg closes, the capture stops and the roster empties.
export function tearDown(t) {
  t.s.legs.clear();
  t.s.pending.clear();
  t.s.conf.participants = new Map();
  t.effect('teardown');
}

export function rememberEnded(t, callId) {
  t.s.ended = addEnded(t.s.ended, callId, t.now, REPLAY_GUARD_SIZE);
  t.effect('remember-ended', { list: recentEnded(t.s.ended, t.now) });
}

export function setUpConference(t, { callId, peer, label, direction, media, hostHex }) {
  const { conf } = t.s;
  Object.assign(conf, {
    callId,
    peerPkHex: peer,
    peerLabel: label,
    direction,
    media: media === 'video' ? 'video' : 'audio',
    muted: false,
    speaker: false,
    videoOff: false,
    facingMode: 'user',
    remoteHasVideo: false,
    activeSinceMs: 0,
    lastError: null,
    hostHex,
  });
  t.s.hostLabel = direction === 'in' ? label : null;
  t.s.since = t.now;
  const peerIsHost = peer === hostHex;
  conf.participants = new Map([[peer, participant(t, peer, 'connecting', peerIsHost ? t.now : 0, label)]]);
}

// What call history is told about a leg that had connected and has now ended.
export function reportLegEnded(t, peer, leg, reason) {
  const { conf } = t.s;
  const group = isGroup(conf);
  const label = group
    ? `Group call with ${conf.direction === 'out' ? conf.participants.size : t.s.hostLabel}`
    : conf.direction === 'out'
      ? 'Outgoing audio call'
      : 'Incoming audio call';
  const detail = {
    peerPkHex: peer,
    callId: conf.callId,
    direction: conf.direction,
    durationMs: t.now - leg.startedMs,
    label,
    reason: reason ?? null,
    media: conf.media,
    group,
  };
  t.effect('leg-ended', { detail });
  legEnded(t, detail);
}

export function endLocal(t) {
  const { s } = t;
  callEnding(t);
  // The peer's crossing ring, left unanswered while ours went out, is refused now.
  if (s.crossed && s.conf.peerPkHex) t.sendTo(s.conf.peerPkHex, body.hangup(s.crossed, 'busy'));
  for (const [peer, leg] of s.legs) if (leg.startedMs && !leg.closed) reportLegEnded(t, peer, leg, s.conf.lastError);
  rememberEnded(t, s.conf.callId);
  clearTimers(t);
  t.effect('ring-tone', { on: false });
  tearDown(t);
  s.held = null;
  setPhase(t, 'ended');
  t.effect('timer', { name: 'end-grace', ms: END_GRACE_MS });
}

export function resetIdle(t) {
  clearTimers(t);
  const { conf } = t.s;
  const keep = { videoOff: conf.videoOff, facingMode: conf.facingMode, remoteHasVideo: conf.remoteHasVideo };
  t.s.conf = { ...idleConference(conf.selfHex), ...keep, lastError: conf.lastError };
  t.s.hostLabel = null;
  t.effect('render');
  t.effect('phase', { phase: 'idle' });
}

// A ring for this side: an Offer, or an invitation by Join (`invite`: a function that puts the
// others it names in place).
export function receiveRing(t, msg, invite = null) {
  const { s } = t;
  // The same caller ringing again under a new call: the ring it replaces was missed.
  if (s.conf.phase === 'ringing-in' && s.conf.callId !== msg.callId) ringUnanswered(t, 'missed');
  clearTimers(t);
  tearDown(t);
  s.held = invite ? { invite: true, from: msg.from, memberOffers: new Map() } : { from: msg.from, sdp: msg.sdp };
  const stray = s.strayIce.get(msg.callId);
  s.strayIce.delete(msg.callId);
  if (!invite && stray?.from === msg.from) s.earlyIce.set(msg.from, stray.list);
  setUpConference(t, {
    callId: msg.callId,
    peer: msg.from,
    label: msg.label ?? null,
    direction: 'in',
    media: invite ? 'audio' : msg.media,
    hostHex: msg.from,
  });
  // The others named are shown ringing with this side, so the ring reads as a group call; they
  // are in place before the ring is announced, which a page may accept at once.
  invite?.();
  // Tone first: a page that accepts from its "ringing-in" handler stops it again.
  t.effect('ring-tone', { on: true });
  setPhase(t, 'ringing-in');
  t.effect('timer', { name: 'ring-timeout', ms: RING_TIMEOUT_MS, callId: msg.callId });
}

// The user ends the call (or a failure does): a group is left, a two-party call hung up.
export function hangup(t, reason) {
  const { s } = t;
  const { conf } = s;
  if (isOver(conf)) return;
  conf.lastError = reason ?? conf.lastError ?? null;
  if (conf.callId && isGroup(conf)) {
    // Every leg, and the members with no leg yet (an invitee still ringing, an invitation not yet
    // answered), so that no ring outlasts the call.
    const peers = new Set([...s.legs.keys(), ...conf.participants.keys()]);
    for (const key of peers) t.sendTo(key, body.leave(conf.callId, reason ?? null));
  } else if (conf.callId && conf.peerPkHex) t.sendTo(conf.peerPkHex, body.hangup(conf.callId, reason ?? null));
  endLocal(t);
}

// A group that falls back to two parties: the one member left becomes the call's peer, so the
// two-party Hangup, the card and the upgrade go to whoever is still there.
function followRoster(conf) {
  if (conf.participants.size !== 1 || conf.participants.has(conf.peerPkHex)) return;
  const [p] = conf.participants.values();
  conf.peerPkHex = p.peerHex;
  conf.peerLabel = p.label;
}

// A member is gone from the roster; the call ends when nobody is left. `lastError`, when given,
// is what the end screen then shows.
export function afterMemberGone(t, lastError) {
  const { conf } = t.s;
  if (conf.participants.size === 0) {
    if (lastError !== undefined) conf.lastError = lastError;
    endLocal(t);
    return;
  }
  followRoster(conf);
  t.effect('render');
}

// One member's leg ends. `endReason`, when given, is what the end screen shows should this leg
// have been the last one (a member who left says why, or nothing); otherwise the prune's reason.
export function pruneLeg(t, peer, reason, endReason) {
  const { s } = t;
  const leg = s.legs.get(peer);
  if (!leg || leg.closed) return;
  if (leg.startedMs) reportLegEnded(t, peer, leg, reason);
  s.legs.delete(peer);
  t.effect('close-leg', { peer });
  s.conf.participants.delete(peer);
  forgetPending(t, peer);
  afterMemberGone(t, endReason !== undefined ? endReason : (s.conf.lastError ?? reason));
}

export function forgetPending(t, peer) {
  if (!t.s.pending.delete(peer)) return;
  t.effect('cancel-timer', { name: 'pending', key: peer });
}

// Why placing or accepting failed, as the Hangup and the end screen give it.
export function failureReason(error) {
  if (error?.name === 'NotAllowedError') return 'no-mic-permission';
  if (error?.name === 'NotFoundError') return 'no-mic';
  return error?.message || String(error);
}

// A ring from someone the user does not know never rings: it is told to the page as a missed
// call of a request. A side already busy with a call says so; an idle one says nothing.
export function strangerRing(t, msg, media = msg.media) {
  const { s } = t;
  const kind = media === 'video' ? 'video' : 'audio';
  t.effect('stranger-ring', { peer: msg.from, callId: msg.callId, media: kind });
  strangerMissed(t, msg, kind);
  if (s.placing || !isOver(s.conf)) {
    const reply = msg.type === 'join' ? body.leave(msg.callId, 'busy') : body.hangup(msg.callId, 'busy');
    t.sendTo(msg.from, reply);
  }
}
