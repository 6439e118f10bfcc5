// Turning a two-party audio call into video: who may ask, which offers, answers and declines are
// taken, the one 30 s wait used by whichever side waits, and the banners. The camera and the
// connection work is the runtime's.
import { UPGRADE_TIMEOUT_MS } from '../constants.js';
import { body } from '../signals.js';
import { isGroup } from './draft.js';

const DECLINE_BANNER = {
  timeout: 'No answer to video',
  'too-late': 'Video request expired',
  group: 'Video not available in group calls',
};

const fromPeer = (conf, msg) => msg.from === conf.peerPkHex && msg.callId === conf.callId;

function startWait(t, side) {
  t.s.upgrade.waiting = side;
  t.effect('timer', { name: 'upgrade-wait', ms: UPGRADE_TIMEOUT_MS, side });
}

function cancelWait(t) {
  if (!t.s.upgrade.waiting) return;
  t.s.upgrade.waiting = null;
  t.effect('cancel-timer', { name: 'upgrade-wait' });
}

// The asking side gives up on its own offer: back to the audio-only connection.
const fallBack = (t, banner) => t.effect('video-stop', { banner });

// An upgrade flow of this side is still the one in progress.
export const upgradeAlive = (s, callId) => s.conf.callId === callId && s.conf.phase === 'active' && s.upgrade.inFlight;

export function askUpgrade(t) {
  const { s } = t;
  const { conf } = s;
  if (conf.phase !== 'active' || conf.media !== 'audio') return;
  if (isGroup(conf)) {
    t.effect('banner', { text: 'Video not available in group calls' });
    return;
  }
  if (s.upgrade.inFlight) return;
  s.upgrade.inFlight = true;
  t.effect('render');
  t.effect('upgrade-ask', { callId: conf.callId, peer: conf.peerPkHex });
}

// The camera is on the connection and the offer made: it goes to the peer.
export function upgradeOfferMade(t, { callId, sdp }) {
  if (!upgradeAlive(t.s, callId)) return;
  t.sendTo(t.s.conf.peerPkHex, body.upgradeOffer(sdp, callId), { type: 'upgrade-sent', callId });
}

// The offer has left: the wait counts from here. The answer may already have come back.
export function upgradeSent(t, { callId }) {
  if (!upgradeAlive(t.s, callId)) return;
  startWait(t, 'ask');
  t.effect('render');
}

export function upgradeFailed(t, { callId, error }) {
  const { s } = t;
  if (s.conf.callId !== callId || s.conf.phase !== 'active') return;
  s.upgrade.inFlight = false;
  fallBack(t, error?.name === 'NotAllowedError' ? 'Camera blocked' : "Couldn't start video");
}

export function onUpgradeOffer(t, msg) {
  const { s } = t;
  const { conf } = s;
  if (msg.dialect) s.dialect = msg.dialect;
  if (isGroup(conf)) {
    if (msg.callId === conf.callId && conf.participants.has(msg.from)) {
      t.sendTo(msg.from, body.upgradeDecline('group', msg.callId, s.dialect));
    }
    return;
  }
  if (conf.phase !== 'active' || conf.media !== 'audio' || !fromPeer(conf, msg)) return;
  if (s.upgrade.inFlight) {
    // Both asked at once: each refuses the other's offer and waits for its own answer.
    t.sendTo(conf.peerPkHex, body.upgradeDecline('declined', conf.callId, s.dialect));
    return;
  }
  s.upgrade.heldSdp = typeof msg.sdp === 'string' ? msg.sdp : '';
  startWait(t, 'held');
  t.effect('render');
}

export function onUpgradeAnswer(t, msg) {
  const { s } = t;
  if (!s.upgrade.inFlight || !fromPeer(s.conf, msg)) return;
  cancelWait(t);
  s.upgrade.inFlight = false;
  t.effect('upgrade-apply', { callId: msg.callId, sdp: msg.sdp });
}

export function onUpgradeDecline(t, msg) {
  const { s } = t;
  if (!fromPeer(s.conf, msg)) return;
  if (s.upgrade.inFlight) {
    cancelWait(t);
    s.upgrade.inFlight = false;
    fallBack(t, DECLINE_BANNER[msg.reason] ?? 'Video declined');
  } else if (s.upgrade.heldSdp !== null) {
    // The asker gave up (its wait ran out): the modal closes rather than offering an Accept
    // whose answer the asker would ignore.
    cancelWait(t);
    s.upgrade.heldSdp = null;
    t.effect('banner', { text: 'Video request expired' });
  }
}

export function acceptUpgrade(t) {
  const { s } = t;
  if (s.upgrade.heldSdp === null) return;
  const sdp = s.upgrade.heldSdp;
  s.upgrade.heldSdp = null;
  cancelWait(t);
  t.effect('render');
  t.effect('upgrade-accept', { callId: s.conf.callId, peer: s.conf.peerPkHex, sdp });
}

// This side's upgrade answer is ready (the camera is on): it goes out and the call is video.
export function upgradeAnswerMade(t, { callId, sdp }) {
  const { conf } = t.s;
  if (conf.peerPkHex) t.sendTo(conf.peerPkHex, body.upgradeAnswer(sdp, callId, t.s.dialect));
  conf.media = 'video';
  t.effect('render');
}

// The peer's answer to this side's offer was applied.
export function upgraded(t, { callId }) {
  if (t.s.conf.callId !== callId) return;
  t.s.conf.media = 'video';
  t.effect('render');
}

export function declineUpgrade(t, { reason }) {
  const { s } = t;
  const { conf } = s;
  s.upgrade.heldSdp = null;
  cancelWait(t);
  if (conf.callId && conf.peerPkHex) t.sendTo(conf.peerPkHex, body.upgradeDecline(reason || 'declined', conf.callId, s.dialect));
  t.effect('render');
}

// The camera could not be put on the connection for the peer's offer: the call stays on audio,
// the peer is told the offer was declined.
export function upgradeAcceptFailed(t, { callId }) {
  const { conf } = t.s;
  if (conf.callId !== callId || conf.phase !== 'active') return;
  conf.remoteHasVideo = false;
  declineUpgrade(t, { reason: 'declined' });
  t.effect('banner', { text: 'Camera blocked · staying on audio' });
}

export function onUpgradeTimer(t, { side }) {
  const { s } = t;
  if (s.upgrade.waiting !== side) return;
  s.upgrade.waiting = null;
  if (side === 'held') {
    declineUpgrade(t, { reason: 'timeout' });
    return;
  }
  s.upgrade.inFlight = false;
  // The asking side's own decline is always written in kebab-case.
  if (s.conf.callId && s.conf.peerPkHex) t.sendTo(s.conf.peerPkHex, body.upgradeDecline('timeout', s.conf.callId, null));
  fallBack(t, 'No answer to video');
}
