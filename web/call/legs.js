// The leg engine: one WebRTC peer connection per remote peer, the conference's one local capture
// shared by every leg, the remote sinks, ICE in both directions, the connection watcher and
// teardown. The controller decides when legs start and end.
import { AUDIO_CONSTRAINTS, DISCONNECTED_GRACE_MS, videoConstraints } from './constants.js';
import { body } from './signals.js';
import { followRoster, isGroup } from './state.js';

// Thrown by a bring-up whose conference was torn down while it waited (capture, ICE settings).
export class Superseded extends Error {
  constructor() {
    super('superseded');
    this.name = 'Superseded';
  }
}

function makeEngine(peerHex) {
  return {
    peerHex,
    pc: null,
    videoSender: null,
    pendingRemoteIce: [],
    remoteDescriptionApplied: false,
    answered: false,
    closing: false,
    disconnectedAt: 0,
    disconnectedTimer: null,
    audioEl: null,
    legStartedMs: 0,
    remoteOfferSdp: null,
  };
}

const quietly = (fn) => {
  try {
    const r = fn();
    if (r && typeof r.catch === 'function') r.catch(() => {});
  } catch {
    // ignored: closing, playing and candidate errors do not change the call
  }
};

/**
 * `hooks`: state, invoke (bridge command), send(peerHex, body), ui() → {root, remoteAudio,
 * remoteVideo, localVideo}, render(), onLegConnected(leg), reportLegEnded(leg, reason),
 * endLocal(), forgetPending(peerHex), grant {take, release}.
 */
export function createLegs(hooks) {
  const { state } = hooks;
  const engines = new Map();
  let localStream = null;
  let generation = 0;

  const getEngine = (peerHex) => engines.get(peerHex) ?? null;
  function ensureEngine(peerHex) {
    let leg = engines.get(peerHex);
    if (!leg) {
      leg = makeEngine(peerHex);
      engines.set(peerHex, leg);
    }
    return leg;
  }

  async function iceServers() {
    const res = await hooks.invoke('getTurnConfig');
    // The bridge answers the build's STUN server itself when the gateway names no servers.
    return res?.ok && Array.isArray(res.iceServers) ? res.iceServers : [];
  }

  function playInto(el, stream) {
    if (!el) return;
    if (el.srcObject !== stream) el.srcObject = stream;
    quietly(() => el.play());
  }

  async function acquireLocalMedia(wantVideo) {
    if (localStream) return localStream;
    const gen = generation;
    await hooks.grant.take();
    if (gen !== generation) throw new Superseded();
    const capture = (video) =>
      navigator.mediaDevices.getUserMedia({
        audio: AUDIO_CONSTRAINTS,
        video: video ? videoConstraints(state.facingMode) : false,
      });
    let stream;
    try {
      stream = await capture(wantVideo);
    } catch (e) {
      if (!wantVideo || (e?.name !== 'NotAllowedError' && e?.name !== 'NotFoundError')) throw e;
      if (gen !== generation) throw new Superseded();
      state.media = 'audio';
      state.lastError = 'camera-denied-fallback-audio';
      stream = await capture(false);
    }
    // A capture that finishes after its call ended must not leave the microphone open.
    if (gen !== generation || localStream) {
      for (const t of stream.getTracks()) t.stop();
      if (gen !== generation) throw new Superseded();
      return localStream;
    }
    localStream = stream;
    if (wantVideo && stream.getVideoTracks().length) playInto(hooks.ui().localVideo, stream);
    return stream;
  }

  async function startPcFor(peerHex) {
    const gen = generation;
    const servers = await iceServers();
    if (gen !== generation) throw new Superseded();
    const leg = ensureEngine(peerHex);
    // A leg brought up again gives up its old connection and sink before it takes the new ones.
    if (leg.pc || leg.audioEl) tearDownEngine(leg);
    const pc = new RTCPeerConnection({ iceServers: servers, bundlePolicy: 'max-bundle' });
    Object.assign(leg, {
      pc,
      closing: false,
      pendingRemoteIce: [],
      remoteDescriptionApplied: false,
      answered: false,
      legStartedMs: 0,
      disconnectedAt: 0,
      remoteOfferSdp: null,
    });
    const group = isGroup(state);
    const ui = hooks.ui();
    leg.audioEl = !group && ui.remoteAudio ? ui.remoteAudio : perLegSink(ui.root);

    pc.addEventListener('track', (ev) => {
      if (leg.pc !== pc) return;
      const stream = ev.streams?.[0] ?? new MediaStream([ev.track]);
      if (ev.track.kind === 'audio') playInto(leg.audioEl, stream);
      else if (ev.track.kind === 'video' && !isGroup(state)) {
        playInto(hooks.ui().remoteVideo, stream);
        state.remoteHasVideo = true;
        hooks.render();
      }
    });
    pc.addEventListener('icecandidate', (ev) => {
      const c = ev.candidate;
      if (leg.pc !== pc || !c || !c.candidate || !state.callId) return;
      hooks.send(peerHex, body.ice(state.callId, c.candidate, c.sdpMid, c.sdpMLineIndex));
    });
    pc.addEventListener('connectionstatechange', () => leg.pc === pc && handlePcState(leg, pc.connectionState));
    pc.addEventListener('iceconnectionstatechange', () => leg.pc === pc && handlePcState(leg, pc.iceConnectionState));

    const wantVideo = state.media === 'video' && !group;
    let stream;
    try {
      stream = await acquireLocalMedia(wantVideo);
    } catch (e) {
      if (leg.pc === pc) tearDownEngine(leg);
      throw e;
    }
    if (leg.pc !== pc) throw new Superseded();
    for (const track of stream.getTracks()) {
      if (track.kind === 'video' && group) continue;
      const sender = pc.addTrack(track, stream);
      if (track.kind === 'video') leg.videoSender = sender;
    }
    return leg;
  }

  function perLegSink(root) {
    const el = document.createElement('audio');
    el.autoplay = true;
    el.setAttribute('playsinline', '');
    root?.appendChild(el);
    return el;
  }

  function addRemoteIce(leg, candidate) {
    if (!leg?.pc) return;
    if (leg.remoteDescriptionApplied) quietly(() => leg.pc.addIceCandidate(candidate));
    else leg.pendingRemoteIce.push(candidate);
  }

  function drainRemoteIce(leg) {
    const queued = leg.pendingRemoteIce;
    leg.pendingRemoteIce = [];
    for (const c of queued) quietly(() => leg.pc?.addIceCandidate(c));
  }

  function handlePcState(leg, st) {
    if (!leg.pc) return;
    if (st === 'connected' || st === 'completed') {
      if (!leg.legStartedMs) leg.legStartedMs = Date.now();
      clearTimeout(leg.disconnectedTimer);
      leg.disconnectedTimer = null;
      leg.disconnectedAt = 0;
      if (!state.activeSinceMs) state.activeSinceMs = Date.now();
      const p = state.participants.get(leg.peerHex);
      if (p) p.phase = 'active';
      hooks.onLegConnected(leg);
      hooks.render();
    } else if (st === 'failed') {
      pruneLeg(leg, 'ice-failed');
    } else if (st === 'disconnected') {
      if (leg.disconnectedTimer) return;
      leg.disconnectedAt = Date.now();
      const pc = leg.pc;
      leg.disconnectedTimer = setTimeout(() => {
        leg.disconnectedTimer = null;
        if (leg.pc !== pc || pc.connectionState === 'connected') return;
        pruneLeg(leg, 'ice-failed');
      }, DISCONNECTED_GRACE_MS);
    } else if (st === 'closed') {
      leg.closing = true;
    }
  }

  // `endReason`, when given, is what the end screen shows should this leg have been the last one
  // (a member who left says why, or nothing); otherwise the prune's own reason.
  function pruneLeg(leg, reason, endReason) {
    if (leg.closing) return;
    if (leg.legStartedMs) hooks.reportLegEnded(leg, reason);
    tearDownEngine(leg);
    engines.delete(leg.peerHex);
    state.participants.delete(leg.peerHex);
    hooks.forgetPending(leg.peerHex);
    if (state.participants.size === 0) {
      state.lastError = endReason !== undefined ? endReason : (state.lastError ?? reason);
      hooks.endLocal();
    } else {
      followRoster(state);
      hooks.render();
    }
  }

  function tearDownEngine(leg) {
    leg.closing = true;
    const pc = leg.pc;
    leg.pc = null;
    if (pc) quietly(() => pc.close());
    leg.videoSender = null;
    leg.pendingRemoteIce = [];
    leg.remoteDescriptionApplied = false;
    leg.answered = false;
    clearTimeout(leg.disconnectedTimer);
    leg.disconnectedTimer = null;
    const sink = leg.audioEl;
    leg.audioEl = null;
    if (sink) {
      quietly(() => sink.pause());
      sink.srcObject = null;
      if (sink !== hooks.ui().remoteAudio) sink.remove();
    }
  }

  function tearDownMedia() {
    generation += 1;
    for (const leg of engines.values()) tearDownEngine(leg);
    engines.clear();
    state.participants.clear();
    if (localStream) for (const t of localStream.getTracks()) t.stop();
    localStream = null;
    const ui = hooks.ui();
    for (const el of [ui.localVideo, ui.remoteVideo, ui.remoteAudio]) {
      if (!el) continue;
      quietly(() => el.pause());
      el.srcObject = null;
    }
    hooks.grant.release();
  }

  // Local media controls.
  function setMuted(muted) {
    state.muted = !!muted;
    for (const t of localStream?.getAudioTracks() ?? []) t.enabled = !state.muted;
    hooks.render();
  }

  function setSpeaker(on) {
    state.speaker = !!on;
    hooks.render();
  }

  function toggleCameraOff() {
    if (isGroup(state) || !localStream) return;
    state.videoOff = !state.videoOff;
    for (const t of localStream.getVideoTracks()) t.enabled = !state.videoOff;
    hooks.render();
  }

  async function flipCamera() {
    const leg = getEngine(state.peerPkHex);
    if (isGroup(state) || !localStream || !leg?.videoSender) return;
    const before = state.facingMode;
    state.facingMode = before === 'user' ? 'environment' : 'user';
    try {
      const fresh = await navigator.mediaDevices.getUserMedia({ video: videoConstraints(state.facingMode) });
      const track = fresh.getVideoTracks()[0];
      if (!track) throw new Error('no video track from camera');
      if (!localStream || leg.videoSender === null) {
        track.stop();
        return;
      }
      await leg.videoSender.replaceTrack(track);
      for (const old of localStream.getVideoTracks()) {
        old.stop();
        localStream.removeTrack(old);
      }
      localStream.addTrack(track);
      playInto(hooks.ui().localVideo, localStream);
    } catch (e) {
      state.facingMode = before;
      console.warn('call: flip camera failed', e);
    } finally {
      hooks.render();
    }
  }

  // The camera alone, for turning an audio call into video: its first video track.
  async function captureCamera() {
    const fresh = await navigator.mediaDevices.getUserMedia({ video: videoConstraints(state.facingMode) });
    const [track, ...rest] = fresh.getVideoTracks();
    for (const t of rest) t.stop();
    if (!track) throw new Error('no video track from camera');
    return track;
  }

  // Puts a camera track on the leg's connection and in the preview.
  function addLocalVideo(leg, track) {
    if (!localStream || !leg?.pc) {
      track.stop();
      throw new Error('no active leg');
    }
    localStream.addTrack(track);
    leg.videoSender = leg.pc.addTrack(track, localStream);
    playInto(hooks.ui().localVideo, localStream);
  }

  // Ends the local camera: its tracks stop and leave the stream and every connection; the preview
  // keeps what remains.
  function stopLocalVideo() {
    for (const leg of engines.values()) {
      const sender = leg.videoSender;
      leg.videoSender = null;
      if (sender && leg.pc) quietly(() => leg.pc.removeTrack(sender));
    }
    if (!localStream) return;
    for (const t of localStream.getVideoTracks()) {
      t.stop();
      localStream.removeTrack(t);
    }
    const preview = hooks.ui().localVideo;
    if (preview) preview.srcObject = localStream;
  }

  // A call that becomes a group carries audio only: the camera stops sending, nothing is
  // renegotiated.
  function dropToAudio() {
    state.media = 'audio';
    for (const t of localStream?.getVideoTracks() ?? []) t.enabled = false;
    state.remoteHasVideo = false;
  }

  return {
    engines,
    captureCamera,
    addLocalVideo,
    stopLocalVideo,
    dropToAudio,
    getEngine,
    ensureEngine,
    startPcFor,
    acquireLocalMedia,
    addRemoteIce,
    drainRemoteIce,
    handlePcState,
    pruneLeg,
    tearDownEngine,
    tearDownMedia,
    localStream: () => localStream,
    setMuted,
    setSpeaker,
    toggleCameraOff,
    flipCamera,
  };
}
