// What a call leaves in the call history: the rows the panel keeps as they are given, each as a
// `history` effect. A row is { id, peerPkHex, at (seconds), kind, direction, media, durationMs,
// text, request? }; `kind` is "call" (a leg that connected, with its length), "missed" or
// "declined" (a ring here), or "unanswered" (a call placed here that never connected).
import { formatDuration } from '../../shared/duration.js';
import { isGroup } from './draft.js';

const seconds = (ms) => Math.floor(ms / 1000);

// What a call placed here that never connected ended as: the callee's "busy" (on the wire also
// their decline), a decline some clients name as such, else nobody answered.
const UNANSWERED_TEXT = { busy: 'Busy', declined: 'Call declined' };
export const unansweredText = (reason) => UNANSWERED_TEXT[reason] ?? 'No answer';

const RING_TEXT = { missed: 'Missed call', declined: 'Declined call' };

function record(t, { callId, peer, kind, ...fields }) {
  if (!callId || !peer) return;
  t.effect('history', { row: { id: `${callId}:${peer}:${kind}`, peerPkHex: peer, kind, durationMs: 0, ...fields } });
}

// The ring ringing here went without being answered: `kind` "missed" (it stopped, the caller
// hung up, a newer ring replaced it) or "declined".
export function ringUnanswered(t, kind) {
  const { conf } = t.s;
  record(t, {
    callId: conf.callId,
    peer: conf.peerPkHex,
    kind,
    at: seconds(t.s.since),
    direction: 'in',
    media: conf.media,
    text: RING_TEXT[kind],
  });
}

// A stranger's ring, which did not ring: a missed call in a conversation that is a request.
export function strangerMissed(t, { from, callId }, media) {
  record(t, {
    callId,
    peer: from,
    kind: 'missed',
    at: seconds(t.now),
    direction: 'in',
    media,
    text: 'Missed call from an unknown sender',
    request: true,
  });
}

// A leg that had connected has ended: its row names the call and its length.
export function legEnded(t, { peerPkHex, durationMs, label, direction, media }) {
  record(t, {
    callId: t.s.conf.callId,
    peer: peerPkHex,
    kind: 'call',
    at: Math.max(0, seconds(t.now) - Math.round(durationMs / 1000)),
    direction,
    media,
    durationMs,
    text: `${label} · ${formatDuration(durationMs)}`,
  });
}

// The call is ending in the phase it is in: a ring here that nobody took was missed, a two-party
// call placed here that was never answered stays unanswered. Calls that connected leave their
// legs' rows instead.
export function callEnding(t) {
  const { conf } = t.s;
  if (conf.phase === 'ringing-in') ringUnanswered(t, 'missed');
  else if (conf.phase === 'ringing-out' && conf.direction === 'out' && !isGroup(conf)) {
    record(t, {
      callId: conf.callId,
      peer: conf.peerPkHex,
      kind: 'unanswered',
      at: seconds(t.s.since),
      direction: 'out',
      media: conf.media,
      text: unansweredText(conf.lastError),
    });
  }
}
