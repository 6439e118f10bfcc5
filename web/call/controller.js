// The conference controller: one conference at a time, its phases and timers, the two-party call
// flows, the matching of inbound call signals, the replay guard and the `KestroCall` interface.
// Group conferences and the video upgrade are their own pieces; the controller routes to them.
import {
  END_GRACE_MS,
  NO_ANSWER_MS,
  REPLAY_GUARD_SIZE,
  RING_RESEND_MS,
  SEEN_WRAPS_SIZE,
  TICK_MS,
} from './constants.js';
import { body, createDecoder, newCallId } from './signals.js';
import { createState, isGroup, resetToIdle, setUpConference } from './state.js';
import { createReplayGuard } from './replay-guard.js';
import { Superseded, createLegs } from './legs.js';
import { createMediaGrant } from './media-grant.js';
import { createGroup } from './group.js';
import { createUpgrade } from './upgrade.js';

// Remote candidates kept for a ring that is still waiting for the user, so that a callee whose
// only path is a relay still learns the caller's addresses. Candidates travel apart from their
// Offer and may overtake it, so those of a callId not yet seen are held briefly as well.
const EARLY_ICE_LIMIT = 64;
const STRAY_CALLS_LIMIT = 8;

const defaultLabel = (hex) => (hex ? `${hex.slice(0, 10)}…` : null);

// The page's local storage, or null where the page refuses it.
function localStore(win) {
  try {
    return win.localStorage ?? null;
  } catch {
    return null;
  }
}

function failureReason(e) {
  if (e?.name === 'NotAllowedError') return 'no-mic-permission';
  if (e?.name === 'NotFoundError') return 'no-mic';
  return e?.message || String(e);
}

/**
 * `bridge`: the page's `ostravelle`. `makeOverlay(ctx)` builds the overlay once and returns
 * `{ ui, render, ring: { start, stop } }`; it is given the state, the public actions and the label
 * function.
 */
export function createController({ bridge, makeOverlay, doc = document, win = window }) {
  const state = createState();
  const guard = createReplayGuard(REPLAY_GUARD_SIZE, { storage: localStore(win) });
  const grant = createMediaGrant(win);
  let labelFor = defaultLabel;
  let listContacts = null; // the hosting page's contacts, for picking a member to add
  let overlay = null;
  let dialect = null; // pinned upgrade dialect: 'kebab', 'camel' or null
  // The ring waiting for the user: an Offer { sdp, from }, or an invitation by Join
  // { invite: true, from, memberOffers } whose members' Offers wait for the Accept.
  let held = null;
  let earlyIce = [];
  const strayIce = new Map(); // callId -> { from, list }, oldest first
  let placing = false;
  let initialised = false;
  const timers = { noAnswer: null, resends: [], endGrace: null, ticker: null };

  const decode = createDecoder({ seenLimit: SEEN_WRAPS_SIZE, onDialect: (d) => (dialect = d) });
  const render = () => overlay?.render();
  const emit = (name, detail) => doc.dispatchEvent(new CustomEvent(`kestro-call-${name}`, { detail }));
  const invoke = async (name, payload) => bridge.invoke(name, payload);

  async function sendTo(peerHex, msg) {
    try {
      return await bridge.invoke('sendCallSignal', { peerPkHex: peerHex, body: msg });
    } catch (e) {
      console.warn('call: send failed', e);
      return { ok: false, err: e?.message || String(e) };
    }
  }
  const send = (msg) => (state.peerPkHex ? sendTo(state.peerPkHex, msg) : Promise.resolve({ ok: false, err: 'no peer' }));

  const legs = createLegs({
    state,
    invoke,
    send: sendTo,
    ui: () => overlay?.ui ?? {},
    render,
    onLegConnected() {
      if (state.phase === 'connecting' || state.phase === 'ringing-out') setPhase('active');
    },
    reportLegEnded: (leg, reason) => logLegEnded(leg, reason),
    endLocal: () => endCallLocal(),
    forgetPending: (peerHex) => group.forgetPending(peerHex),
    grant,
  });

  // Adding members is offered only where the hosting page sets the flag; by default it is unset.
  const flagOn = () => !!win.KESTRO_GROUP_CALLS_ENABLED;

  const group = createGroup({
    state,
    legs,
    sendTo,
    render,
    labelFor: (hex) => labelFor(hex),
    refreshSelf,
    flagOn,
    endLocal: () => endCallLocal(),
    failed(e) {
      const reason = failureReason(e);
      state.lastError = reason;
      hangup(reason);
    },
    startRinging: (msg, before) => receiveRing(msg, { invite: true, before }),
    guardHas: (callId) => guard.has(callId),
    busy: () => placing || ['ringing-out', 'connecting', 'active'].includes(state.phase),
  });

  const upgrade = createUpgrade({ state, legs, send, sendTo, render, dialect: () => dialect });

  async function refreshSelf() {
    if (state.selfHex) return;
    try {
      const st = await bridge.invoke('status');
      if (st?.pkHex) state.selfHex = String(st.pkHex).toLowerCase();
    } catch {
      // asked again before the next call
    }
  }

  function setPhase(phase) {
    state.phase = phase;
    if (phase === 'active' && !timers.ticker) timers.ticker = setInterval(render, TICK_MS);
    render();
    emit('phase', { phase });
  }

  function clearTimers() {
    clearTimeout(timers.noAnswer);
    for (const t of timers.resends) clearTimeout(t);
    clearTimeout(timers.endGrace);
    clearInterval(timers.ticker);
    Object.assign(timers, { noAnswer: null, resends: [], endGrace: null, ticker: null });
    group.clearTimers();
    upgrade.clear();
    dialect = null;
  }

  function logLegEnded(leg, reason) {
    const group = isGroup(state);
    const label = group
      ? `Group call with ${state.direction === 'out' ? state.participants.size : labelFor(state.hostHex ?? state.peerPkHex)}`
      : state.direction === 'out'
        ? 'Outgoing audio call'
        : 'Incoming audio call';
    emit('leg-ended', {
      peerPkHex: leg.peerHex,
      callId: state.callId,
      direction: state.direction,
      durationMs: Date.now() - leg.legStartedMs,
      label,
      reason: reason ?? null,
      media: state.media,
      group,
    });
  }

  function endCallLocal() {
    for (const leg of legs.engines.values()) if (leg.legStartedMs && !leg.closing) logLegEnded(leg, state.lastError);
    guard.add(state.callId);
    clearTimers();
    overlay?.ring.stop();
    legs.tearDownMedia();
    held = null;
    earlyIce = [];
    setPhase('ended');
    timers.endGrace = setTimeout(resetIdle, END_GRACE_MS);
  }

  function resetIdle() {
    clearTimers();
    resetToIdle(state);
    render();
    emit('phase', { phase: 'idle' });
  }

  // The conference this flow started for is gone (ended, replaced, or yielded to the peer's ring).
  const stale = (callId) => state.callId !== callId || state.phase === 'ended' || state.phase === 'idle';

  async function startOutgoing(peerPkHex, peerLabel, media) {
    if (state.phase !== 'idle' || placing) {
      console.warn('call: busy, ignoring start');
      return { ok: false, err: 'already on a call' };
    }
    placing = true;
    let callId;
    let peer;
    try {
      peer = String(peerPkHex ?? '').toLowerCase();
      if (!state.selfHex) await refreshSelf();
      clearTimers();
      callId = newCallId();
      setUpConference(state, {
        callId,
        peerHex: peer,
        label: peerLabel || labelFor(peer),
        direction: 'out',
        media: media === 'video' ? 'video' : 'audio',
        hostHex: state.selfHex,
        peerIsHost: false,
      });
    } finally {
      placing = false;
    }
    setPhase('ringing-out');
    try {
      const leg = await legs.startPcFor(peer);
      if (stale(callId)) throw new Superseded();
      const offer = await leg.pc.createOffer({ offerToReceiveAudio: true, offerToReceiveVideo: state.media === 'video' });
      if (stale(callId)) throw new Superseded();
      await leg.pc.setLocalDescription(offer);
      leg.remoteDescriptionApplied = false;
      const ring = body.offer(callId, offer.sdp, state.media);
      await sendTo(peer, ring);
      if (stale(callId)) throw new Superseded();
      for (const delay of RING_RESEND_MS) {
        timers.resends.push(
          setTimeout(() => {
            if (state.phase === 'ringing-out' && state.callId === callId) sendTo(peer, ring);
          }, delay),
        );
      }
      timers.noAnswer = setTimeout(() => {
        if (state.phase === 'ringing-out' && state.callId === callId) hangup('no-answer');
      }, NO_ANSWER_MS);
      return { ok: true };
    } catch (e) {
      if (e instanceof Superseded || stale(callId)) {
        // Yielding to the peer's simultaneous ring keeps the call with that peer going.
        const live = state.peerPkHex === peer && state.phase !== 'idle' && state.phase !== 'ended';
        return live ? { ok: true } : { ok: false, err: 'call ended' };
      }
      const reason = failureReason(e);
      state.lastError = reason;
      hangup(reason);
      return { ok: false, err: reason };
    }
  }

  function receiveRing(msg, { invite = false, before = null } = {}) {
    clearTimers();
    legs.tearDownMedia();
    held = invite ? { invite: true, from: msg.from, memberOffers: new Map() } : { sdp: msg.sdp, from: msg.from };
    const stray = strayIce.get(msg.callId);
    strayIce.delete(msg.callId);
    earlyIce = stray?.from === msg.from && !invite ? stray.list : [];
    setUpConference(state, {
      callId: msg.callId,
      peerHex: msg.from,
      label: labelFor(msg.from),
      direction: 'in',
      media: invite ? 'audio' : msg.media,
      hostHex: msg.from,
      peerIsHost: true,
    });
    before?.();
    // Tone first: a page that accepts from its "ringing-in" handler stops it again.
    overlay?.ring.start();
    setPhase('ringing-in');
  }

  async function accept() {
    if (state.phase !== 'ringing-in' || !held) return;
    if (held.invite) {
      const invite = held;
      held = null;
      setPhase('connecting');
      overlay?.ring.stop();
      await group.acceptInvitation(invite);
      return;
    }
    const { sdp, from } = held;
    held = null;
    const callId = state.callId;
    setPhase('connecting');
    overlay?.ring.stop();
    try {
      const leg = await legs.startPcFor(from);
      if (stale(callId)) return;
      await leg.pc.setRemoteDescription({ type: 'offer', sdp });
      leg.remoteDescriptionApplied = true;
      leg.pendingRemoteIce.unshift(...earlyIce);
      earlyIce = [];
      legs.drainRemoteIce(leg);
      const answer = await leg.pc.createAnswer();
      if (stale(callId)) return;
      await leg.pc.setLocalDescription(answer);
      sendTo(from, body.answer(callId, answer.sdp));
    } catch (e) {
      if (e instanceof Superseded || stale(callId)) return;
      const reason = failureReason(e);
      state.lastError = reason;
      hangup(reason);
    }
  }

  function decline() {
    if (state.phase !== 'ringing-in') return;
    overlay?.ring.stop();
    const peer = held?.from ?? state.peerPkHex;
    held = null;
    if (peer && state.callId) sendTo(peer, body.hangup(state.callId, 'busy'));
    guard.add(state.callId);
    legs.tearDownMedia();
    resetIdle();
  }

  function hangup(reason) {
    if (state.phase === 'idle' || state.phase === 'ended') return;
    state.lastError = reason ?? state.lastError ?? null;
    if (state.callId && isGroup(state)) {
      // Every live leg, and the members with no leg yet (an invitee still ringing, an invitation
      // not yet answered), so that no ring outlasts the call.
      const leave = body.leave(state.callId, reason ?? null);
      const peers = new Set([...legs.engines.values()].filter((l) => l.pc).map((l) => l.peerHex));
      for (const key of state.participants.keys()) peers.add(key);
      for (const key of peers) sendTo(key, leave);
    } else if (state.callId) send(body.hangup(state.callId, reason ?? null));
    endCallLocal();
  }

  // Two users who ring each other at once: the lower key drops its own ring and answers the
  // other's, the higher key keeps its call. A peer that refuses as busy names the dropped call,
  // which no longer matches anything here.
  function yieldsTo(msg) {
    return (
      state.phase === 'ringing-out' &&
      !isGroup(state) &&
      msg.from === state.peerPkHex &&
      !!state.selfHex &&
      state.selfHex < msg.from
    );
  }

  async function onOffer(msg) {
    if (guard.has(msg.callId)) return;
    if (msg.callId === state.callId) {
      // A member's Offer, or else a repeated ring, dropped.
      if (state.phase !== 'idle' && state.phase !== 'ended') group.onOffer(msg, { heldInvite: held?.invite ? held : null });
      return;
    }
    if (placing) {
      // A call is being placed and the own key is still being asked for: busy, as when ringing out.
      sendTo(msg.from, body.hangup(msg.callId, 'busy'));
      return;
    }
    if (state.phase === 'idle' || state.phase === 'ended' || state.phase === 'ringing-in') {
      receiveRing(msg);
      return;
    }
    if (yieldsTo(msg)) {
      guard.add(state.callId);
      receiveRing(msg);
      await accept();
      return;
    }
    sendTo(msg.from, body.hangup(msg.callId, 'busy'));
  }

  async function onAnswer(msg) {
    if (msg.callId !== state.callId) return;
    const leg = legs.getEngine(msg.from);
    if (!leg?.pc || leg.answered) return;
    leg.answered = true;
    group.onAnswered(msg.from);
    if (state.phase === 'ringing-out') setPhase('connecting');
    const pc = leg.pc;
    try {
      await pc.setRemoteDescription({ type: 'answer', sdp: msg.sdp });
      if (leg.pc !== pc) return;
      leg.remoteDescriptionApplied = true;
      legs.drainRemoteIce(leg);
    } catch (e) {
      if (/wrong state/i.test(e?.message ?? '')) return;
      if (leg.pc !== pc) return;
      if (isGroup(state)) legs.pruneLeg(leg, 'ice-failed');
      else hangup(e?.message || String(e));
    }
  }

  function keepStray(msg) {
    if (guard.has(msg.callId)) return;
    let entry = strayIce.get(msg.callId);
    if (!entry) {
      if (strayIce.size >= STRAY_CALLS_LIMIT) strayIce.delete(strayIce.keys().next().value);
      entry = { from: msg.from, list: [] };
      strayIce.set(msg.callId, entry);
    }
    if (entry.from === msg.from && entry.list.length < EARLY_ICE_LIMIT) entry.list.push(msg.candidate);
  }

  function onIce(msg) {
    if (msg.callId !== state.callId) {
      keepStray(msg);
      return;
    }
    const leg = legs.getEngine(msg.from);
    if (leg?.pc) legs.addRemoteIce(leg, msg.candidate);
    else if (msg.from !== state.peerPkHex && group.holdIce(msg)) return;
    else if (msg.from === state.peerPkHex && state.direction === 'in' && earlyIce.length < EARLY_ICE_LIMIT) {
      earlyIce.push(msg.candidate);
    }
  }

  function onHangup(msg) {
    if (msg.callId !== state.callId || state.phase === 'idle' || state.phase === 'ended') return;
    if (isGroup(state)) {
      group.memberLeaves(msg);
      return;
    }
    if (msg.from !== state.peerPkHex) return;
    state.lastError = msg.reason;
    endCallLocal();
  }

  const handlers = {
    offer: onOffer,
    answer: onAnswer,
    ice: onIce,
    hangup: onHangup,
    join: (msg) => group.onJoin(msg),
    leave: (msg) => group.memberLeaves(msg),
    presence: (msg) => group.onPresence(msg),
    'upgrade-offer': (msg) => upgrade.onOffer(msg),
    'upgrade-answer': (msg) => upgrade.onAnswer(msg),
    'upgrade-decline': (msg) => upgrade.onDecline(msg),
  };

  function onSignal(detail) {
    const msg = decode(detail);
    if (!msg) return;
    handlers[msg.kind]?.(msg);
  }

  // The host's "Add participant": the page is told, and where it gave its contacts the overlay
  // lets the user pick one.
  function requestAdd() {
    if (state.phase !== 'active') return;
    emit('request-add-participant', { callId: state.callId });
    overlay?.pickMember?.();
  }

  // The hosting page's contacts as { pkHex, label }, without this side and the call's members.
  async function contactsToAdd() {
    if (!listContacts) return [];
    let list = [];
    try {
      list = (await listContacts()) ?? [];
    } catch {
      return [];
    }
    const out = [];
    for (const c of Array.isArray(list) ? list : []) {
      const pkHex = String(c?.pkHex ?? '').toLowerCase();
      if (!/^[0-9a-f]{64}$/.test(pkHex) || pkHex === state.selfHex) continue;
      if (state.participants.has(pkHex) || group.pending.has(pkHex) || out.some((o) => o.pkHex === pkHex)) continue;
      out.push({ pkHex, label: String(c.label || labelFor(pkHex) || '') });
    }
    return out;
  }

  async function init(opts = {}) {
    if (initialised) return;
    initialised = true;
    if (typeof opts.labelFor === 'function') {
      const fn = opts.labelFor;
      labelFor = (hex) => {
        try {
          return fn(hex) || defaultLabel(hex);
        } catch {
          return defaultLabel(hex);
        }
      };
    }
    if (typeof opts.contacts === 'function') listContacts = opts.contacts;
    await refreshSelf();
    overlay = makeOverlay({
      state,
      actions: { ...api, requestAdd },
      labelFor: (hex) => labelFor(hex),
      doc,
      view: {
        upgrade: upgrade.view,
        flagOn,
        contacts: listContacts ? contactsToAdd : null,
        showBanner: upgrade.showBanner,
      },
    });
    if (typeof bridge.on === 'function') {
      bridge.on('kestro-call-signal', onSignal);
      // Signing in as someone else changes whose key decides crossing rings and who hosts.
      bridge.on('kestro-status-update', (st) => {
        if (st?.pkHex) state.selfHex = String(st.pkHex).toLowerCase();
      });
    }
    doc.addEventListener('keydown', (ev) => {
      if (ev.key !== 'Escape' || state.phase === 'idle' || state.minimized) return;
      ev.preventDefault();
      minimize();
    });
    const deepLink = () => {
      if (win.location?.hash === '#call' && state.phase !== 'idle' && state.minimized) restore();
    };
    win.addEventListener('hashchange', deepLink);
    deepLink();
    render();
  }

  function minimize() {
    state.minimized = true;
    render();
  }
  function restore() {
    state.minimized = false;
    render();
  }

  const api = {
    init,
    startOutgoing,
    accept,
    decline,
    hangup,
    toggleMute: () => legs.setMuted(!state.muted),
    setMuted: (m) => legs.setMuted(m),
    setSpeaker: (on) => legs.setSpeaker(on),
    toggleCameraOff: () => legs.toggleCameraOff(),
    flipCamera: () => legs.flipCamera(),
    upgradeToVideo: () => upgrade.upgradeToVideo(),
    acceptUpgrade: () => upgrade.acceptUpgrade(),
    declineUpgrade: async (reason) => upgrade.declineUpgrade(reason),
    minimize,
    restore,
    addParticipant: (peerPkHex, peerLabel) => group.addParticipant(peerPkHex, peerLabel),
    state,
    on: (evt, cb) => doc.addEventListener(`kestro-call-${evt}`, (ev) => cb(ev.detail)),
  };
  return api;
}
