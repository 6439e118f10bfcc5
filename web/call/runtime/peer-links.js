// The peer links: one WebRTC peer connection per remote peer, the conference's one local capture
// shared by every leg, the remote sinks, ICE in both directions, the connection watcher and
// teardown. It carries out what the phase machine decides and reports back what the
// connections do; it keeps no call rules of its own.
import { AUDIO_CONSTRAINTS, DISCONNECTED_GRACE_MS, videoConstraints } from '../constants.js';
import { createIceServers } from './ice-servers.js';
import { isGroup } from '../machine/draft.js';

// Thrown by a bring-up whose conference was torn down while it waited (capture, ICE settings).
export class Superseded extends Error {
  constructor() {
    super('superseded');
    this.name = 'Superseded';
  }
}

function makeLeg(peerHex) {
  return {
    peerHex,
    pc: null,
    videoSender: null,
    pendingRemoteIce: [],
    remoteDescriptionApplied: false,
    closing: false,
    disconnectedAt: 0,
    disconnectedTimer: null,
    audioEl: null,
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
 * `conf()`: the conference as the phase machine has it now (read only).
 * `iceServers()`: the bridge's ICE servers, or none. `transportPolicy()`: resolves to "relay" while
 * the user has calls go through the TURN server only, else "all"; asked for each connection, and
 * taken as "relay" when it fails.
 * `ui()`: the overlay's elements { root, remoteAudio, remoteVideo, localVideo }. `render()`.
 * `report(input)`: feeds the phase machine (leg-connected, leg-failed, leg-closed, camera-fallback,
 * local-ice, remote-video). `grant`: the host's capture permission { take, release }.
 */
export function createPeerLinks({ conf, iceServers, transportPolicy = async () => 'all', ui, render, report, grant }) {
  const legs = new Map();
  const waitingIce = new Map(); // peer -> candidates routed to a leg still being brought up
  let localStream = null;
  let generation = 0;

  const getLeg = (peerHex) => legs.get(peerHex) ?? null;

  // The bridge answers the build's STUN server itself when the gateway names no servers. Asked for
  // now, when the call module starts, and kept fresh, so a ring or an answer does not wait for it.
  const ice = createIceServers(async () => {
    const list = await iceServers();
    return Array.isArray(list) ? list : [];
  });
  ice.start();
  const servers = () => ice.get();

  function playInto(el, stream) {
    if (!el) return;
    if (el.srcObject !== stream) el.srcObject = stream;
    quietly(() => el.play());
  }

  async function acquireLocalMedia(wantVideo) {
    if (localStream) return localStream;
    const gen = generation;
    await grant.take();
    if (gen !== generation) throw new Superseded();
    const capture = (video) =>
      navigator.mediaDevices.getUserMedia({
        audio: AUDIO_CONSTRAINTS,
        video: video ? videoConstraints(conf().facingMode) : false,
      });
    let stream;
    try {
      stream = await capture(wantVideo);
    } catch (e) {
      if (!wantVideo || (e?.name !== 'NotAllowedError' && e?.name !== 'NotFoundError')) throw e;
      if (gen !== generation) throw new Superseded();
      report({ type: 'camera-fallback' });
      stream = await capture(false);
    }
    // A capture that finishes after its call ended must not leave the microphone open.
    if (gen !== generation || localStream) {
      for (const t of stream.getTracks()) t.stop();
      if (gen !== generation) throw new Superseded();
      return localStream;
    }
    localStream = stream;
    // A mute from before the capture came applies to it at once.
    applyMute(conf().muted);
    if (wantVideo && stream.getVideoTracks().length) playInto(ui().localVideo, stream);
    return stream;
  }

  async function startPcFor(peerHex) {
    const gen = generation;
    const group = isGroup(conf());
    const wantVideo = conf().media === 'video' && !group;
    // Capture and the ICE servers side by side; a capture that fails is reported below, after the
    // leg exists, as before.
    const capture = acquireLocalMedia(wantVideo).then(
      (stream) => ({ stream }),
      (error) => ({ error }),
    );
    // The user's choice is read for each connection, so a change applies to the next call at once.
    // A choice that cannot be read counts as relay-only: the user may have made it, and a direct
    // path would tell the peer their address.
    const [list, policy] = await Promise.all([servers(), transportPolicy().catch(() => 'relay')]);
    if (gen !== generation) throw new Superseded();
    let leg = legs.get(peerHex);
    if (!leg) {
      leg = makeLeg(peerHex);
      legs.set(peerHex, leg);
    }
    // A leg brought up again gives up its old connection and sink before it takes the new ones.
    if (leg.pc || leg.audioEl) tearDownLeg(leg);
    const pc = new RTCPeerConnection({ iceServers: list, bundlePolicy: 'max-bundle', iceTransportPolicy: policy });
    Object.assign(leg, {
      pc,
      closing: false,
      pendingRemoteIce: waitingIce.get(peerHex) ?? [],
      remoteDescriptionApplied: false,
      disconnectedAt: 0,
    });
    waitingIce.delete(peerHex);
    const els = ui();
    leg.audioEl = !group && els.remoteAudio ? els.remoteAudio : perLegSink(els.root);

    pc.addEventListener('track', (ev) => {
      if (leg.pc !== pc) return;
      const stream = ev.streams?.[0] ?? new MediaStream([ev.track]);
      if (ev.track.kind === 'audio') playInto(leg.audioEl, stream);
      else if (ev.track.kind === 'video' && !isGroup(conf())) {
        playInto(ui().remoteVideo, stream);
        report({ type: 'remote-video' });
      }
    });
    pc.addEventListener('icecandidate', (ev) => {
      const c = ev.candidate;
      if (leg.pc !== pc || !c || !c.candidate) return;
      report({ type: 'local-ice', peer: peerHex, cand: c.candidate, mid: c.sdpMid, mline: c.sdpMLineIndex });
    });
    pc.addEventListener('connectionstatechange', () => leg.pc === pc && watch(leg, pc.connectionState));
    pc.addEventListener('iceconnectionstatechange', () => leg.pc === pc && watch(leg, pc.iceConnectionState));

    const { stream, error } = await capture;
    if (error) {
      if (leg.pc === pc) tearDownLeg(leg);
      throw error;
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

  function drainRemoteIce(leg) {
    const queued = leg.pendingRemoteIce;
    leg.pendingRemoteIce = [];
    for (const c of queued) quietly(() => leg.pc?.addIceCandidate(c));
  }

  // The caller's side of a leg: a connection and its Offer, set as the local description.
  async function makeOffer(peerHex, { video, stillCurrent }) {
    const leg = await startPcFor(peerHex);
    if (!stillCurrent()) throw new Superseded();
    const offer = await leg.pc.createOffer({ offerToReceiveAudio: true, offerToReceiveVideo: video() });
    if (!stillCurrent()) throw new Superseded();
    await leg.pc.setLocalDescription(offer);
    leg.remoteDescriptionApplied = false;
    return offer.sdp;
  }

  // The answering side: the remote Offer applied (with the candidates that came before it) and
  // an Answer set as the local description.
  async function makeAnswer(peerHex, { sdp, early = [], stillCurrent }) {
    const leg = await startPcFor(peerHex);
    if (!stillCurrent()) throw new Superseded();
    await leg.pc.setRemoteDescription({ type: 'offer', sdp });
    leg.remoteDescriptionApplied = true;
    leg.pendingRemoteIce.unshift(...early);
    drainRemoteIce(leg);
    const answer = await leg.pc.createAnswer();
    if (!stillCurrent()) throw new Superseded();
    await leg.pc.setLocalDescription(answer);
    return answer.sdp;
  }

  // The peer's Answer. Returns the error to report, or null when applied or no longer wanted
  // (a second copy after the first, a leg brought up again meanwhile).
  async function applyAnswer(peerHex, sdp) {
    const leg = getLeg(peerHex);
    const pc = leg?.pc;
    if (!pc) return null;
    try {
      await pc.setRemoteDescription({ type: 'answer', sdp });
      if (leg.pc !== pc) return null;
      leg.remoteDescriptionApplied = true;
      drainRemoteIce(leg);
      return null;
    } catch (e) {
      if (/wrong state/i.test(e?.message ?? '') || leg.pc !== pc) return null;
      return e;
    }
  }

  function addRemoteIce(peerHex, candidate) {
    const leg = getLeg(peerHex);
    if (!leg?.pc) {
      const list = waitingIce.get(peerHex) ?? [];
      list.push(candidate);
      waitingIce.set(peerHex, list);
    } else if (leg.remoteDescriptionApplied) quietly(() => leg.pc.addIceCandidate(candidate));
    else leg.pendingRemoteIce.push(candidate);
  }

  // The connection watcher: both kinds of state are treated alike.
  function watch(leg, st) {
    if (!leg.pc) return;
    if (st === 'connected' || st === 'completed') {
      clearTimeout(leg.disconnectedTimer);
      leg.disconnectedTimer = null;
      leg.disconnectedAt = 0;
      report({ type: 'leg-connected', peer: leg.peerHex });
    } else if (st === 'failed') {
      report({ type: 'leg-failed', peer: leg.peerHex, reason: 'ice-failed' });
    } else if (st === 'disconnected') {
      if (leg.disconnectedTimer) return;
      leg.disconnectedAt = Date.now();
      const pc = leg.pc;
      leg.disconnectedTimer = setTimeout(() => {
        leg.disconnectedTimer = null;
        if (leg.pc !== pc || pc.connectionState === 'connected') return;
        report({ type: 'leg-failed', peer: leg.peerHex, reason: 'ice-failed' });
      }, DISCONNECTED_GRACE_MS);
    } else if (st === 'closed') {
      leg.closing = true;
      report({ type: 'leg-closed', peer: leg.peerHex });
    }
  }

  function tearDownLeg(leg) {
    leg.closing = true;
    const pc = leg.pc;
    leg.pc = null;
    if (pc) quietly(() => pc.close());
    leg.videoSender = null;
    leg.pendingRemoteIce = [];
    leg.remoteDescriptionApplied = false;
    clearTimeout(leg.disconnectedTimer);
    leg.disconnectedTimer = null;
    const sink = leg.audioEl;
    leg.audioEl = null;
    if (sink) {
      quietly(() => sink.pause());
      sink.srcObject = null;
      if (sink !== ui().remoteAudio) sink.remove();
    }
  }

  // One leg ends: its connection closes and it leaves the map.
  function closeLeg(peerHex) {
    const leg = getLeg(peerHex);
    waitingIce.delete(peerHex);
    if (!leg) return;
    tearDownLeg(leg);
    legs.delete(peerHex);
  }

  function tearDownMedia() {
    generation += 1;
    for (const leg of legs.values()) tearDownLeg(leg);
    legs.clear();
    waitingIce.clear();
    if (localStream) for (const t of localStream.getTracks()) t.stop();
    localStream = null;
    const els = ui();
    for (const el of [els.localVideo, els.remoteVideo, els.remoteAudio]) {
      if (!el) continue;
      quietly(() => el.pause());
      el.srcObject = null;
    }
    grant.release();
  }

  // Local media controls, as the phase machine decided them.
  function applyMute(muted) {
    for (const t of localStream?.getAudioTracks() ?? []) t.enabled = !muted;
  }

  function applyCameraOff(off) {
    for (const t of localStream?.getVideoTracks() ?? []) t.enabled = !off;
  }

  // Whether there is a capture for the camera controls to act on.
  const capturing = () => !!localStream;
  // Whether the camera goes to `peerHex`, so that it can be switched to the other one.
  const sendingVideo = (peerHex) => !!localStream && !!getLeg(peerHex)?.videoSender;

  // Switches the capture to the camera facing `facingMode`; resolves to whether it did (a call
  // that went meanwhile counts as done: there is nothing to switch back).
  async function flipCamera(facingMode) {
    const leg = getLeg(conf().peerPkHex);
    if (!localStream || !leg?.videoSender) return false;
    let fresh = null;
    let adopted = false;
    try {
      fresh = await navigator.mediaDevices.getUserMedia({ video: videoConstraints(facingMode) });
      const track = fresh.getVideoTracks()[0];
      if (!track) throw new Error('no video track from camera');
      if (!localStream || leg.videoSender === null) return true;
      await leg.videoSender.replaceTrack(track);
      adopted = true;
      for (const old of localStream.getVideoTracks()) {
        old.stop();
        localStream.removeTrack(old);
      }
      localStream.addTrack(track);
      playInto(ui().localVideo, localStream);
      return true;
    } catch (e) {
      console.warn('call: flip camera failed', e);
      return false;
    } finally {
      // A capture the call did not take (refused by the connection, or the call went meanwhile)
      // must not keep the camera on.
      if (!adopted) for (const t of fresh?.getTracks() ?? []) t.stop();
      render();
    }
  }

  // The camera alone, for turning an audio call into video: its first video track.
  async function captureCamera() {
    const fresh = await navigator.mediaDevices.getUserMedia({ video: videoConstraints(conf().facingMode) });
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
    playInto(ui().localVideo, localStream);
  }

  // Ends the local camera: its tracks stop and leave the stream and every connection; the preview
  // keeps what remains.
  function stopLocalVideo() {
    for (const leg of legs.values()) {
      const sender = leg.videoSender;
      leg.videoSender = null;
      if (sender && leg.pc) quietly(() => leg.pc.removeTrack(sender));
    }
    if (!localStream) return;
    for (const t of localStream.getVideoTracks()) {
      t.stop();
      localStream.removeTrack(t);
    }
    const preview = ui().localVideo;
    if (preview) preview.srcObject = localStream;
  }

  // A call that became a group: the camera stops sending and is let go (its light goes off);
  // nothing is renegotiated, the video senders only send nothing from now on.
  function videoOff() {
    for (const leg of legs.values()) {
      if (leg.videoSender) quietly(() => leg.videoSender.replaceTrack(null));
    }
    if (!localStream) return;
    for (const t of localStream.getVideoTracks()) {
      t.stop();
      localStream.removeTrack(t);
    }
  }

  return {
    getLeg,
    acquireLocalMedia,
    makeOffer,
    makeAnswer,
    applyAnswer,
    addRemoteIce,
    closeLeg,
    tearDownMedia,
    captureCamera,
    addLocalVideo,
    stopLocalVideo,
    videoOff,
    applyMute,
    applyCameraOff,
    capturing,
    sendingVideo,
    flipCamera,
  };
}

// An error as the phase machine takes it: plain data.
export const errorData = (e) => ({ name: e?.name ?? null, message: e?.message || String(e) });
