// Group conferences: an audio-only full mesh of at most MAX_ROSTER members, the local user
// included. The host adds members with Join messages; an invitee offers to every member it was
// named, and members answer those Offers. Members leave on their own Leave (or Hangup) only;
// presence carries the mute state and never removes anybody.
import { MAX_ROSTER, PENDING_PEER_OFFER_TIMEOUT, PRESENCE_TICK_MS, RING_RESEND_MS } from './constants.js';
import { body } from './signals.js';
import { followRoster, isGroup, isHost } from './state.js';
import { Superseded } from './legs.js';

// Candidates of a member whose leg is not up yet (its Offer is being applied), per member.
const EARLY_ICE_LIMIT = 64;

/**
 * `hooks`: state, legs, sendTo(peerHex, body), render(), labelFor(hex), refreshSelf(),
 * flagOn() → the page's group flag, endLocal(), failed(reason) → hang up the whole call,
 * startRinging(msg, before) → set up a held invitation (`before` runs just ahead of the ring), guardHas(callId), busy() → this side is
 * placing or holding another call.
 */
export function createGroup(hooks) {
  const { state, legs } = hooks;
  const pending = new Map(); // member key -> its time-out
  const offerResends = [];
  const earlyIce = new Map(); // member key -> candidates
  // Offers on the current callId from keys this side does not know yet: the host's Join naming
  // the sender may still be on its way (both leave the host at once). Kept until that Join.
  const strayOffers = new Map(); // sender key -> its Offer
  let heartbeat = null;

  const participant = (peerHex, phase, lastSeenMs = Date.now(), label = hooks.labelFor(peerHex)) => ({
    peerHex,
    phase,
    muted: false,
    isSelf: false,
    isHost: peerHex === state.hostHex,
    lastSeenMs,
    label,
  });
  const over = () => state.phase === 'idle' || state.phase === 'ended';

  function clearTimers() {
    for (const t of pending.values()) clearTimeout(t);
    pending.clear();
    for (const t of offerResends.splice(0)) clearTimeout(t);
    earlyIce.clear();
    strayOffers.clear();
    clearInterval(heartbeat);
    heartbeat = null;
  }

  function forgetPending(key) {
    clearTimeout(pending.get(key));
    pending.delete(key);
  }

  // A member who has PENDING_PEER_OFFER_TIMEOUT to speak (send its Offer, or answer ours); when
  // the time runs out it is dropped without a message.
  function waitFor(key) {
    clearTimeout(pending.get(key));
    pending.set(
      key,
      setTimeout(() => {
        pending.delete(key);
        earlyIce.delete(key);
        const leg = legs.getEngine(key);
        if (leg) {
          legs.pruneLeg(leg, 'no-answer');
          return;
        }
        state.participants.delete(key);
        if (state.participants.size === 0 && !over()) hooks.endLocal();
        else {
          followRoster(state);
          hooks.render();
        }
      }, PENDING_PEER_OFFER_TIMEOUT),
    );
  }

  function registerPending(key) {
    if (key === state.selfHex || pending.has(key) || state.participants.has(key)) return;
    waitFor(key);
  }

  function startHeartbeat() {
    if (heartbeat) return;
    heartbeat = setInterval(() => {
      if (state.phase !== 'active' || !isGroup(state)) return;
      for (const leg of legs.engines.values()) {
        if (leg.pc) hooks.sendTo(leg.peerHex, body.presence(state.callId, state.media, state.muted));
      }
    }, PRESENCE_TICK_MS);
  }

  async function addParticipant(peerPkHex, peerLabel) {
    if (!hooks.flagOn()) return { ok: false, err: 'groups disabled' };
    if (state.phase !== 'active') return { ok: false, err: 'not in a call' };
    await hooks.refreshSelf();
    if (!isHost(state)) return { ok: false, err: 'not host' };
    if (state.participants.size + 1 >= MAX_ROSTER) return { ok: false, err: 'full' };
    const key = String(peerPkHex ?? '').toLowerCase();
    if (key === state.selfHex) return { ok: false, err: 'self' };
    if (state.participants.has(key) || pending.has(key)) return { ok: false, err: 'already in call' };
    const roster = [state.selfHex, ...[...state.participants.keys()].filter((k) => k !== key)];
    const existing = [...legs.engines.values()].filter((l) => l.pc && l.peerHex !== key).map((l) => l.peerHex);
    waitFor(key);
    state.participants.set(key, participant(key, 'pending', 0, peerLabel || hooks.labelFor(key)));
    const callId = state.callId;
    hooks.sendTo(key, body.join(callId, roster));
    for (const peer of existing) hooks.sendTo(peer, body.join(callId, [key]));
    if (state.media === 'video') legs.dropToAudio();
    startHeartbeat();
    hooks.render();
    return { ok: true };
  }

  // A Join: a roster change from the host of this conference, or an invitation to a new one.
  function onJoin(msg) {
    if (hooks.guardHas(msg.callId)) return;
    if (msg.callId === state.callId && !over()) {
      if (!state.hostHex || msg.from !== state.hostHex) return;
      const fresh = msg.participants.filter((k) => k !== state.selfHex && !state.participants.has(k) && !pending.has(k));
      const size = state.participants.size + 1 + fresh.length;
      if (size > MAX_ROSTER) {
        hooks.sendTo(msg.from, body.leave(msg.callId, 'full'));
        return;
      }
      if (size > 2 && state.media === 'video') legs.dropToAudio();
      for (const k of fresh) registerPending(k);
      if (size > 2) startHeartbeat();
      for (const k of fresh) {
        const early = strayOffers.get(k);
        strayOffers.delete(k);
        if (early) onOffer(early, { heldInvite: null });
      }
      hooks.render();
      return;
    }
    if (hooks.busy()) {
      hooks.sendTo(msg.from, body.leave(msg.callId, 'busy'));
      return;
    }
    const listed = msg.participants.filter((k) => k !== state.selfHex);
    if (listed.length + 1 > MAX_ROSTER) {
      hooks.sendTo(msg.from, body.leave(msg.callId, 'full'));
      return;
    }
    // The others named are shown ringing with this side, so the ring reads as a group call; they
    // are in place before the ring is announced, which a page may accept at once.
    hooks.startRinging(msg, () => {
      for (const k of listed) {
        if (k === msg.from || k === state.selfHex || state.participants.has(k)) continue;
        registerPending(k);
        state.participants.set(k, participant(k, 'pending', 0));
      }
    });
  }

  // Brings up a member's leg from its Offer and answers it.
  async function answerMember(msg) {
    const callId = state.callId;
    forgetPending(msg.from);
    if (!state.participants.has(msg.from)) state.participants.set(msg.from, participant(msg.from, 'connecting'));
    let leg = null;
    try {
      leg = await legs.startPcFor(msg.from);
      if (state.callId !== callId || over()) throw new Superseded();
      await leg.pc.setRemoteDescription({ type: 'offer', sdp: msg.sdp });
      leg.remoteOfferSdp = msg.sdp;
      leg.remoteDescriptionApplied = true;
      leg.pendingRemoteIce.unshift(...(earlyIce.get(msg.from) ?? []));
      earlyIce.delete(msg.from);
      legs.drainRemoteIce(leg);
      const answer = await leg.pc.createAnswer();
      await leg.pc.setLocalDescription(answer);
      hooks.sendTo(msg.from, body.answer(callId, answer.sdp));
      hooks.render();
    } catch (e) {
      if (e instanceof Superseded || state.callId !== callId || over()) return;
      console.warn('call: group offer apply failed', e);
      const live = legs.getEngine(msg.from);
      if (live) legs.pruneLeg(live, 'ice-failed');
      else state.participants.delete(msg.from);
      hooks.render();
    }
  }

  // An Offer on the current callId. It is a member's when the sender was named to this side
  // (pending) or, in a group, is a member; otherwise it is a repeated ring. Returns whether it
  // was taken here.
  function onOffer(msg, { heldInvite }) {
    const member = pending.has(msg.from) || (isGroup(state) && state.participants.has(msg.from));
    if (!member) {
      // Only a member sends Offers on a conference already under way; a stranger's is kept in
      // case the host's Join naming it follows, and otherwise goes with the call.
      if (state.phase === 'active' && !state.participants.has(msg.from) && msg.from !== state.selfHex) {
        if (strayOffers.size < MAX_ROSTER || strayOffers.has(msg.from)) strayOffers.set(msg.from, msg);
        return true;
      }
      return false;
    }
    const leg = legs.getEngine(msg.from);
    if (leg?.pc && leg.remoteOfferSdp === msg.sdp) return true; // the same Offer sent again
    if (heldInvite) {
      // Not accepted yet: no capture before the user says so. Answered on Accept.
      forgetPending(msg.from);
      heldInvite.memberOffers.set(msg.from, msg);
      return true;
    }
    answerMember(msg);
    return true;
  }

  // Accepting an invitation: answer the members who already offered, and offer to the host and
  // to every other member named, each of whom has PENDING_PEER_OFFER_TIMEOUT to answer.
  async function acceptInvitation(invite) {
    const callId = state.callId;
    const offered = [...invite.memberOffers.values()];
    const targets = [state.hostHex, ...pending.keys()].filter((k) => k && !invite.memberOffers.has(k));
    for (const k of [...pending.keys(), ...invite.memberOffers.keys()]) {
      forgetPending(k);
      const p = state.participants.get(k);
      if (p) p.phase = 'connecting';
      else state.participants.set(k, participant(k, 'connecting'));
    }
    hooks.render();
    const offerTo = async (peer) => {
      const leg = await legs.startPcFor(peer);
      if (state.callId !== callId || over()) throw new Superseded();
      const offer = await leg.pc.createOffer({ offerToReceiveAudio: true });
      await leg.pc.setLocalDescription(offer);
      leg.remoteDescriptionApplied = false;
      const ring = body.offer(callId, offer.sdp, 'audio');
      hooks.sendTo(peer, ring);
      waitFor(peer);
      // A member may see this Offer before the host's Join naming this side; the Offer goes
      // again like a ring until it is answered.
      for (const delay of RING_RESEND_MS) {
        offerResends.push(
          setTimeout(() => {
            const l = legs.getEngine(peer);
            if (state.callId === callId && l?.pc && !l.answered) hooks.sendTo(peer, ring);
          }, delay),
        );
      }
    };
    try {
      // One capture for every leg (one prompt), then every leg at once: no member waits for
      // another's connection to be set up.
      await legs.acquireLocalMedia(false);
      if (state.callId !== callId || over()) return;
      await Promise.all([...targets.map(offerTo), ...offered.map(answerMember)]);
    } catch (e) {
      if (e instanceof Superseded || state.callId !== callId || over()) return;
      hooks.failed(e);
    }
    if (isGroup(state)) startHeartbeat();
  }

  // A member's Leave, or its Hangup in a group: only its own leg and roster slot go.
  function memberLeaves(msg) {
    if (msg.callId !== state.callId || over()) return;
    if (state.phase === 'ringing-in' && msg.from === state.hostHex) {
      // The host gave up before this side answered its invitation: nothing is left to join.
      state.lastError = msg.reason;
      hooks.endLocal();
      return;
    }
    forgetPending(msg.from);
    earlyIce.delete(msg.from);
    const leg = legs.getEngine(msg.from);
    if (leg && !leg.closing) {
      // Its history report says why it went; the end screen shows only what the member said.
      legs.pruneLeg(leg, msg.reason ?? 'peer left', msg.reason);
      return;
    }
    state.participants.delete(msg.from);
    if (state.participants.size === 0) {
      state.lastError = msg.reason;
      hooks.endLocal();
    } else {
      followRoster(state);
      hooks.render();
    }
  }

  function onPresence(msg) {
    if (msg.callId !== state.callId) return;
    const p = state.participants.get(msg.from);
    if (!p) return;
    p.muted = msg.muted;
    p.lastSeenMs = Date.now();
  }

  // Candidates of a member whose leg does not exist yet; true when kept.
  function holdIce(msg) {
    if (msg.callId !== state.callId || over()) return false;
    if (!pending.has(msg.from) && !state.participants.has(msg.from) && !strayOffers.has(msg.from)) return false;
    const list = earlyIce.get(msg.from) ?? [];
    if (list.length < EARLY_ICE_LIMIT) list.push(msg.candidate);
    earlyIce.set(msg.from, list);
    return true;
  }

  return {
    pending,
    clearTimers,
    forgetPending,
    addParticipant,
    onJoin,
    onOffer,
    acceptInvitation,
    memberLeaves,
    onPresence,
    holdIce,
    onAnswered: (peerHex) => forgetPending(peerHex),
  };
}
