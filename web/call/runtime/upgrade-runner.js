// The camera and connection work of turning a two-party audio call into video, and the banner.
// Which offers, answers and declines count, and the waits, are the phase machine's; this carries
// out its upgrade effects and reports back.
import { UPGRADE_BANNER_MS } from '../constants.js';
import { errorData } from './peer-links.js';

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
 * `state`: the conference state. `legs`: the leg engine. `render()`. `report(input)`: feeds the
 * phase machine and resolves once its effects are done. `alive(callId)`: this side's upgrade
 * flow for `callId` is still the one in progress. `current(callId)`: the call is still active.
 */
export function createUpgrade({ state, legs, render, report, alive, current }) {
  // What the overlay reads: own offer in flight, the peer's offer held, the banner text. The
  // first two follow the machine.
  const view = { inFlight: false, heldSdp: null, banner: null };
  let bannerTimer = null;
  // The asking side's offer, set as the local description only once its answer arrives: in
  // Chromium, rolling back a local offer on the side that answered the call stops that side's
  // audio, so a declined or unanswered offer must never have been applied. The wire is the same.
  let ownOffer = null;

  function clear() {
    clearTimeout(bannerTimer);
    bannerTimer = null;
    view.banner = null;
    ownOffer = null;
  }

  function showBanner(text) {
    view.banner = text;
    clearTimeout(bannerTimer);
    bannerTimer = setTimeout(() => {
      bannerTimer = null;
      view.banner = null;
      render();
    }, UPGRADE_BANNER_MS);
    render();
  }

  // Back to the audio-only connection.
  function fallBack(banner) {
    ownOffer = null;
    legs.stopLocalVideo();
    if (banner) showBanner(banner);
    else render();
  }

  const peerLeg = () => legs.getLeg(state.peerPkHex);

  async function ask({ callId }) {
    try {
      const leg = peerLeg();
      if (!leg?.pc) throw new Error('no active leg');
      const track = await legs.captureCamera();
      if (!alive(callId)) {
        track.stop();
        return;
      }
      legs.addLocalVideo(leg, track);
      const offer = await leg.pc.createOffer({ offerToReceiveAudio: true, offerToReceiveVideo: true });
      if (!alive(callId)) return;
      ownOffer = offer;
      await report({ type: 'upgrade-offer-made', callId, sdp: offer.sdp });
    } catch (e) {
      await report({ type: 'upgrade-failed', callId, error: errorData(e) });
    }
  }

  // The peer's answer to this side's offer.
  async function apply({ callId, sdp }) {
    const pc = peerLeg()?.pc;
    const offer = ownOffer;
    ownOffer = null;
    try {
      if (!pc || !offer) throw new Error('no active leg');
      await pc.setLocalDescription(offer);
      await pc.setRemoteDescription({ type: 'answer', sdp });
      await report({ type: 'upgraded', callId });
    } catch {
      if (pc?.signalingState === 'have-local-offer') await pc.setLocalDescription({ type: 'rollback' }).catch(() => {});
      fallBack("Couldn't start video");
    }
  }

  // Accepting the peer's offer: the camera on, the offer applied, the answer made.
  async function accept({ callId, sdp }) {
    const leg = peerLeg();
    let track = null;
    try {
      if (!leg?.pc) throw new Error('no active leg');
      track = await legs.captureCamera();
      if (!current(callId)) {
        track.stop();
        return;
      }
      legs.addLocalVideo(leg, track);
      await leg.pc.setRemoteDescription({ type: 'offer', sdp });
      const answer = await leg.pc.createAnswer();
      await leg.pc.setLocalDescription(answer);
      await report({ type: 'upgrade-answer-made', callId, sdp: answer.sdp });
    } catch (e) {
      track?.stop();
      if (!current(callId)) return;
      await rollBack(leg?.pc);
      legs.stopLocalVideo();
      state.remoteHasVideo = false;
      console.warn('call: upgrade accept failed', e);
      await report({ type: 'decline-upgrade', reason: 'declined' });
      showBanner('Camera blocked · staying on audio');
    }
  }

  return { view, clear, showBanner, fallBack, ask, apply, accept };
}
