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
 * `conf()`: the conference as the phase machine has it now (read only). `links`: the peer links.
 * `render()`. `report(input)`: feeds the phase machine and resolves once its effects are done.
 * `alive(callId)`: this side's upgrade flow for `callId` is still the one in progress.
 * `current(callId)`: the call is still active.
 */
export function createUpgradeRunner({ conf, links, render, report, alive, current }) {
  // The banner's text while it shows: what the overlay reads beside the machine's upgrade state.
  let banner = null;
  let bannerTimer = null;
  // The asking side's offer, set as the local description only once its answer arrives: in
  // Chromium, rolling back a local offer on the side that answered the call stops that side's
  // audio, so a declined or unanswered offer must never have been applied. The wire is the same.
  let ownOffer = null;

  function clear() {
    clearTimeout(bannerTimer);
    bannerTimer = null;
    banner = null;
    ownOffer = null;
  }

  function showBanner(text) {
    banner = text;
    clearTimeout(bannerTimer);
    bannerTimer = setTimeout(() => {
      bannerTimer = null;
      banner = null;
      render();
    }, UPGRADE_BANNER_MS);
    render();
  }

  // Back to the audio-only connection.
  function fallBack(banner) {
    ownOffer = null;
    links.stopLocalVideo();
    if (banner) showBanner(banner);
    else render();
  }

  const peerLeg = () => links.getLeg(conf().peerPkHex);

  async function ask({ callId }) {
    try {
      const leg = peerLeg();
      if (!leg?.pc) throw new Error('no active leg');
      const track = await links.captureCamera();
      if (!alive(callId)) {
        track.stop();
        return;
      }
      links.addLocalVideo(leg, track);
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
      track = await links.captureCamera();
      if (!current(callId)) {
        track.stop();
        return;
      }
      links.addLocalVideo(leg, track);
      await leg.pc.setRemoteDescription({ type: 'offer', sdp });
      const answer = await leg.pc.createAnswer();
      await leg.pc.setLocalDescription(answer);
      await report({ type: 'upgrade-answer-made', callId, sdp: answer.sdp });
    } catch (e) {
      track?.stop();
      if (!current(callId)) return;
      await rollBack(leg?.pc);
      links.stopLocalVideo();
      console.warn('call: upgrade accept failed', e);
      await report({ type: 'upgrade-accept-failed', callId });
    }
  }

  return { banner: () => banner, clear, showBanner, fallBack, ask, apply, accept };
}
