// The user's own controls of a call and how it is shown: mute, speaker, the camera (off, flipped),
// the overlay minimised to a pill, and the peer's video arriving. The runtime applies each to the
// capture and the page once the machine has decided it.
import { isGroup } from './draft.js';

// Mute: the capture's audio tracks follow; a group hears of it with the next presence.
export function mute(t, { muted }) {
  const { conf } = t.s;
  if (conf.phase === 'idle') return;
  conf.muted = !!muted;
  t.effect('mute', { muted: conf.muted });
  t.effect('render');
}

export function speaker(t, { on }) {
  const { conf } = t.s;
  if (conf.phase === 'idle') return;
  conf.speaker = !!on;
  t.effect('render');
}

// The camera off or on again, in a two-party call with a capture (`capturing`, as the runtime
// reports it).
export function toggleCamera(t, { capturing }) {
  const { conf } = t.s;
  if (isGroup(conf) || !capturing) return;
  conf.videoOff = !conf.videoOff;
  t.effect('camera', { off: conf.videoOff });
  t.effect('render');
}

// The other camera, in a two-party call whose video goes to the peer (`sending`, as the runtime
// reports it). Should the runtime fail to switch, it reports `flip-failed` with the side it had.
export function flipCamera(t, { sending }) {
  const { conf } = t.s;
  if (isGroup(conf) || !sending) return;
  const back = conf.facingMode;
  conf.facingMode = back === 'user' ? 'environment' : 'user';
  t.effect('flip-camera', { facingMode: conf.facingMode, back, callId: conf.callId });
  t.effect('render');
}

export function flipFailed(t, { back, callId }) {
  const { conf } = t.s;
  if (conf.callId !== callId) return;
  conf.facingMode = back === 'environment' ? 'environment' : 'user';
  t.effect('render');
}

// The overlay folds into the pill while a call is on; the next call opens as the overlay again.
export function minimize(t) {
  const { conf } = t.s;
  if (conf.phase === 'idle' || conf.minimized) return;
  conf.minimized = true;
  t.effect('render');
}

export function restore(t) {
  const { conf } = t.s;
  if (!conf.minimized) return;
  conf.minimized = false;
  t.effect('render');
}

// The peer's video has arrived; a group shows tiles, never video.
export function remoteVideo(t) {
  const { conf } = t.s;
  if (isGroup(conf) || conf.remoteHasVideo) return;
  conf.remoteHasVideo = true;
  t.effect('render');
}
