// The call phase machine: `step(state, input, now)` → `{ state, send, effects }`.
//
// `input` is one of
// - a call signal as decoded (`type` is its kind: offer, answer, ice, hangup, join, leave,
//   presence, upgrade-offer, upgrade-answer, upgrade-decline), with `from`, `callId`, its fields,
//   and `label` (the sender's label; a Join also `labels` for the keys it lists), and `stranger`
//   when the sender is nobody the user knows;
// - a user gesture: place, accept, decline, end, add, upgrade, accept-upgrade, decline-upgrade,
//   sign-out, mute, speaker, toggle-camera, flip-camera, minimize, restore;
// - a report of the runtime: self, placed, offer-made, ring-sent, answer-made, failed,
//   answer-failed, leg-connected, leg-failed, leg-closed, camera-fallback, local-ice,
//   remote-video, flip-failed, upgrade-offer-made, upgrade-sent, upgrade-failed,
//   upgrade-answer-made, upgrade-accept-failed, upgraded;
// - a timer the machine asked for: { type: 'timer', name, key, callId, side }.
//
// `send` lists `{ to, body, then }`: a call signal body for one peer, and for some the input to
// feed back once the send has completed. `effects` lists `{ type, ... }` for the runtime, in
// order; among them `history`, a row the call leaves in the call history. The machine is the one
// owner of the call state: the runtime only reads it. Nothing here reads a clock, draws a random
// number or touches the page.
import { draft } from './draft.js';
import { hangup, resetIdle } from './conference.js';
import { signOut } from './ring.js';
import { onCameraFallback, onIce, onLegClosed, onLegConnected, onLegFailed, onLocalIce } from './legs.js';
import {
  accept,
  answerFailed,
  answerMade,
  decline,
  failed,
  offerMade,
  onAnswer,
  onHangup,
  onOffer,
  onRingTimeout,
  onRingTimer,
  place,
  placed,
  ringSent,
} from './ring.js';
import { add, memberLeaves, onGroupTimer, onJoin, onPresence } from './group.js';
import {
  acceptUpgrade,
  askUpgrade,
  declineUpgrade,
  onUpgradeAnswer,
  onUpgradeDecline,
  onUpgradeOffer,
  onUpgradeTimer,
  upgradeAnswerMade,
  upgradeFailed,
  upgradeOfferMade,
  upgradeAcceptFailed,
  upgraded,
  upgradeSent,
} from './upgrade.js';
import { flipCamera, flipFailed, minimize, mute, remoteVideo, restore, speaker, toggleCamera } from './controls.js';
import { hasEnded } from '../replay-guard.js';

export { initialState } from './draft.js';
export { isStale } from './legs.js';
export { upgradeAlive } from './upgrade.js';

function onTimer(t, input) {
  switch (input.name) {
    case 'end-grace':
      if (t.s.conf.phase === 'ended') resetIdle(t);
      return;
    case 'resend':
    case 'no-answer':
      onRingTimer(t, input);
      return;
    case 'ring-timeout':
      onRingTimeout(t, input);
      return;
    case 'upgrade-wait':
      onUpgradeTimer(t, input);
      return;
    default:
      onGroupTimer(t, input);
  }
}

const HANDLERS = {
  // call signals
  offer: onOffer,
  answer: onAnswer,
  ice: (t, msg) => onIce(t, msg, hasEnded(t.s.ended, msg.callId)),
  hangup: onHangup,
  join: onJoin,
  leave: memberLeaves,
  presence: onPresence,
  'upgrade-offer': onUpgradeOffer,
  'upgrade-answer': onUpgradeAnswer,
  'upgrade-decline': onUpgradeDecline,
  // gestures
  place,
  accept,
  decline,
  end: (t, { reason }) => hangup(t, reason),
  'sign-out': signOut,
  add,
  upgrade: askUpgrade,
  'accept-upgrade': acceptUpgrade,
  'decline-upgrade': declineUpgrade,
  mute,
  speaker,
  'toggle-camera': toggleCamera,
  'flip-camera': flipCamera,
  minimize,
  restore,
  // the runtime's reports
  self: (t, { hex }) => {
    if (hex) t.s.conf.selfHex = String(hex).toLowerCase();
  },
  placed,
  'offer-made': offerMade,
  'ring-sent': ringSent,
  'answer-made': answerMade,
  failed,
  'answer-failed': answerFailed,
  'leg-connected': onLegConnected,
  'leg-failed': onLegFailed,
  'leg-closed': onLegClosed,
  'camera-fallback': onCameraFallback,
  'local-ice': onLocalIce,
  'remote-video': remoteVideo,
  'flip-failed': flipFailed,
  'upgrade-offer-made': upgradeOfferMade,
  'upgrade-sent': upgradeSent,
  'upgrade-failed': upgradeFailed,
  'upgrade-answer-made': upgradeAnswerMade,
  'upgrade-accept-failed': upgradeAcceptFailed,
  upgraded,
  // timers
  timer: onTimer,
};

export function step(state, input, now) {
  const t = draft(state, now);
  HANDLERS[input?.type]?.(t, input);
  return { state: t.s, send: t.send, effects: t.effects };
}

export { isOver } from './draft.js';
