// Turning a two-party audio call into video: the asking side adds its camera and sends an upgrade
// offer on the existing connection; the other side holds it behind a modal and answers or
// declines. Each side waits at most UPGRADE_TIMEOUT_MS and then falls back to audio.
import { UPGRADE_BANNER_MS, UPGRADE_TIMEOUT_MS } from './constants.js';
import { body } from './signals.js';
import { isGroup } from './state.js';

const DECLINE_BANNER = {
  timeout: 'No answer to video',
  'too-late': 'Video request expired',
  group: 'Video not available in group calls',
};

// Undoes a remote offer applied to the connection; errors leave it as it is.
async function rollBack(pc) {
  if (pc?.signalingState !== 'have-remote-offer') return;
  try {
    await pc.setRemoteDescription({ type: 'rollback' });
  } catch {
    // the connection stays as it was
  }
}

/**
 * `hooks`: state, legs, send(body) to the call's peer, sendTo(peerHex, body), render(),
 * dialect() → the pinned reply dialect ('kebab', 'camel' or null).
 */
export function createUpgrade(hooks) {
  const { state, legs } = hooks;
  // What the overlay reads: own offer in flight, the peer's offer held, the banner text.
  const view = { inFlight: false, heldSdp: null, banner: null };
  let wait = null;
  let bannerTimer = null;
  // The asking side's offer, set as the local description only once its answer arrives: in
  // Chromium, rolling back a local offer on the side that answered the call stops that side's
  // audio, so a declined or unanswered offer must never have been applied. The wire is the same.
  let ownOffer = null;

  const stale = (callId) => state.callId !== callId || state.phase !== 'active';
  const peerLeg = () => legs.getEngine(state.peerPkHex);
  const fromPeer = (msg) => msg.from === state.peerPkHex && msg.callId === state.callId;

  function clear() {
    clearTimeout(wait);
    clearTimeout(bannerTimer);
    wait = null;
    bannerTimer = null;
    Object.assign(view, { inFlight: false, heldSdp: null, banner: null });
    ownOffer = null;
  }

  function showBanner(text) {
    view.banner = text;
    clearTimeout(bannerTimer);
    bannerTimer = setTimeout(() => {
      bannerTimer = null;
      view.banner = null;
      hooks.render();
    }, UPGRADE_BANNER_MS);
    hooks.render();
  }

  function startWait(onTimeout) {
    clearTimeout(wait);
    wait = setTimeout(() => {
      wait = null;
      onTimeout();
    }, UPGRADE_TIMEOUT_MS);
  }

  function cancelWait() {
    clearTimeout(wait);
    wait = null;
  }

  // The asking side gives up on its own offer: back to the audio-only connection.
  async function fallBack(banner) {
    ownOffer = null;
    legs.stopLocalVideo();
    if (banner) showBanner(banner);
    else hooks.render();
  }

  async function upgradeToVideo() {
    if (state.phase !== 'active' || state.media !== 'audio') return;
    if (isGroup(state)) {
      showBanner('Video not available in group calls');
      return;
    }
    if (view.inFlight) return;
    view.inFlight = true;
    hooks.render();
    const callId = state.callId;
    try {
      const leg = peerLeg();
      if (!leg?.pc) throw new Error('no active leg');
      const track = await legs.captureCamera();
      if (stale(callId) || !view.inFlight) {
        track.stop();
        return;
      }
      legs.addLocalVideo(leg, track);
      const offer = await leg.pc.createOffer({ offerToReceiveAudio: true, offerToReceiveVideo: true });
      if (stale(callId) || !view.inFlight) return;
      ownOffer = offer;
      await hooks.send(body.upgradeOffer(offer.sdp, callId));
      // The answer may already have come back while the relays confirmed the send.
      if (stale(callId) || !view.inFlight) return;
      startWait(() => {
        view.inFlight = false;
        hooks.send(body.upgradeDecline('timeout', callId, null));
        fallBack('No answer to video');
      });
      hooks.render();
    } catch (e) {
      if (stale(callId)) return;
      view.inFlight = false;
      await fallBack(e?.name === 'NotAllowedError' ? 'Camera blocked' : "Couldn't start video");
    }
  }

  async function onAnswer(msg) {
    if (!view.inFlight || !fromPeer(msg)) return;
    cancelWait();
    view.inFlight = false;
    const pc = peerLeg()?.pc;
    const offer = ownOffer;
    ownOffer = null;
    try {
      if (!pc || !offer) throw new Error('no active leg');
      await pc.setLocalDescription(offer);
      await pc.setRemoteDescription({ type: 'answer', sdp: msg.sdp });
      state.media = 'video';
      hooks.render();
    } catch {
      if (pc?.signalingState === 'have-local-offer') await pc.setLocalDescription({ type: 'rollback' }).catch(() => {});
      await fallBack("Couldn't start video");
    }
  }

  function onDecline(msg) {
    if (!fromPeer(msg)) return;
    if (view.inFlight) {
      cancelWait();
      view.inFlight = false;
      fallBack(DECLINE_BANNER[msg.reason] ?? 'Video declined');
    } else if (view.heldSdp !== null) {
      // The asker gave up (its wait ran out): the modal closes rather than offering an Accept
      // whose answer the asker would ignore.
      cancelWait();
      view.heldSdp = null;
      showBanner('Video request expired');
    }
  }

  function onOffer(msg) {
    if (isGroup(state)) {
      if (msg.callId === state.callId && state.participants.has(msg.from)) {
        hooks.sendTo(msg.from, body.upgradeDecline('group', msg.callId, hooks.dialect()));
      }
      return;
    }
    if (state.phase !== 'active' || state.media !== 'audio' || !fromPeer(msg)) return;
    if (view.inFlight) {
      // Both asked at once: each refuses the other's offer and waits for its own answer.
      hooks.send(body.upgradeDecline('declined', state.callId, hooks.dialect()));
      return;
    }
    view.heldSdp = typeof msg.sdp === 'string' ? msg.sdp : '';
    startWait(() => declineUpgrade('timeout'));
    hooks.render();
  }

  async function acceptUpgrade() {
    if (view.heldSdp === null) return;
    const sdp = view.heldSdp;
    view.heldSdp = null;
    cancelWait();
    hooks.render();
    const callId = state.callId;
    const leg = peerLeg();
    let track = null;
    try {
      if (!leg?.pc) throw new Error('no active leg');
      track = await legs.captureCamera();
      if (stale(callId)) {
        track.stop();
        return;
      }
      legs.addLocalVideo(leg, track);
      await leg.pc.setRemoteDescription({ type: 'offer', sdp });
      const answer = await leg.pc.createAnswer();
      await leg.pc.setLocalDescription(answer);
      hooks.send(body.upgradeAnswer(answer.sdp, callId, hooks.dialect()));
      state.media = 'video';
      hooks.render();
    } catch (e) {
      if (stale(callId)) {
        track?.stop();
        return;
      }
      track?.stop();
      await rollBack(leg?.pc);
      legs.stopLocalVideo();
      state.remoteHasVideo = false;
      console.warn('call: upgrade accept failed', e);
      declineUpgrade('declined');
      showBanner('Camera blocked · staying on audio');
    }
  }

  function declineUpgrade(reason) {
    view.heldSdp = null;
    cancelWait();
    if (state.callId) hooks.send(body.upgradeDecline(reason || 'declined', state.callId, hooks.dialect()));
    hooks.render();
  }

  return { view, clear, showBanner, upgradeToVideo, acceptUpgrade, declineUpgrade, onOffer, onAnswer, onDecline };
}
