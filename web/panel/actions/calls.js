// Calls from the panel: the call module is set up with the panel's contact labels, the thread
// head's buttons place calls through it, and its events become call history rows for the
// signed-in identity.
import { state } from '../core/state.js';
import { changed } from '../core/redraw.js';
import { toast } from '../core/toast.js';
import { createHistoryStore } from '../core/call-history.js';
import { lastAnswer } from '../core/memo.js';
import { peerLabel } from '../models/labels.js';
import { missedRingsByPeer } from '../models/conversations.js';
import { formatDuration } from '../../shared/duration.js';
import { nowSeconds } from '../../shared/time.js';

const history = createHistoryStore();

// The call module, or null when its script did not load.
function callModule() {
  const calls = globalThis.KestroCall;
  return calls && typeof calls.startOutgoing === 'function' ? calls : null;
}

const labelFor = (pkHex) => peerLabel(state, pkHex);

export function startCall(pkHex, video) {
  const calls = callModule();
  if (!calls) {
    toast(video ? 'Video calls landing in the next release' : 'Voice calls landing in the next release');
    return;
  }
  if (sayWhyNotNow(calls)) return;
  calls.startOutgoing(pkHex, labelFor(pkHex), video ? 'video' : 'audio').then((res) => {
    if (res && !res.ok && /already on a call/.test(String(res.err))) sayWhyNotNow(calls, true);
  });
}

// A call button pressed while a call is on (perhaps out of sight, as a pill) or still ending says
// so, instead of doing nothing; returns whether it did.
function sayWhyNotNow(calls, placing = false) {
  const phase = calls.state?.phase;
  if (phase === 'ended') {
    toast('The last call is still ending', 2500);
    return true;
  }
  if (!placing && (!phase || phase === 'idle')) return false;
  toast('You are already in a call', 5000, { label: 'Show call', onClick: () => calls.restore() });
  return true;
}

// The call history rows with one peer, oldest first.
export const callRowsWith = (pkHex) => history.rowsWith(state.session?.pkHex, pkHex);

// A blocked key's rows go with its messages.
export function forgetCallsWith(pkHex) {
  history.removePeer(state.session?.pkHex, pkHex);
  changed('calls');
}

function addRow(row) {
  if (!history.add(state.session?.pkHex, row)) return;
  // A missed ring counts as unread and brings its conversation up.
  changed('calls');
}

// The rings missed here, per peer (their times), for the list and the unread count: worked out
// again only when the rows change, not at every redraw.
const missedOf = lastAnswer(missedRingsByPeer);
export const missedRings = () => missedOf(history.rows(state.session?.pkHex));

// What a call placed here that never connected ended as: the callee's "busy" (on the wire also
// their decline), a decline some clients name as such, else nobody answered.
const UNANSWERED_TEXT = { busy: 'Busy', declined: 'Call declined' };
export const unansweredText = (reason) => UNANSWERED_TEXT[reason] ?? 'No answer';

// One row per connected leg ("Outgoing audio call · 1:23"), one for a ring that was missed or
// declined here (a ring straight back to idle was declined; one that ended, or that a newer ring
// replaced, was missed), and one for a call placed here that never connected.
function recordHistory(calls) {
  let placed = null; // { callId, peerPkHex, media, at }: a two-party call ringing out
  calls.on('phase', ({ phase }) => {
    const st = calls.state;
    if (phase === 'ringing-out') {
      placed = { callId: st.callId, peerPkHex: st.peerPkHex, media: st.media, at: nowSeconds() };
    } else if (phase === 'connecting' || phase === 'active' || phase === 'ringing-in') {
      // Answered, or yielded to the peer's own ring (which keeps its own row).
      placed = null;
    } else if ((phase === 'ended' || phase === 'idle') && placed) {
      const p = placed;
      placed = null;
      if (!p.callId || !p.peerPkHex) return;
      addRow({
        id: `${p.callId}:${p.peerPkHex}:unanswered`,
        peerPkHex: p.peerPkHex,
        at: p.at,
        kind: 'unanswered',
        direction: 'out',
        media: p.media,
        durationMs: 0,
        text: unansweredText(st.lastError),
      });
    }
  });
  let ring = null; // { callId, peerPkHex, media, at }
  const ringRow = (kind) => {
    const r = ring;
    ring = null;
    if (!r) return;
    addRow({
      id: `${r.callId}:${r.peerPkHex}:${kind}`,
      peerPkHex: r.peerPkHex,
      at: r.at,
      kind,
      direction: 'in',
      media: r.media,
      durationMs: 0,
      text: kind === 'declined' ? 'Declined call' : 'Missed call',
    });
  };
  calls.on('phase', ({ phase }) => {
    const st = calls.state;
    if (phase === 'ringing-in') {
      if (ring && ring.callId !== st.callId) ringRow('missed');
      ring = { callId: st.callId, peerPkHex: st.peerPkHex, media: st.media, at: nowSeconds() };
    } else if (phase === 'connecting' || phase === 'active') {
      ring = null;
    } else if (phase === 'ended') {
      ringRow('missed');
    } else if (phase === 'idle') {
      ringRow('declined');
    }
  });
  // A stranger's ring did not ring: it is a missed call, in a conversation that is a request.
  calls.on('request', (d) => {
    const peer = String(d?.peerPkHex ?? '').toLowerCase();
    if (!peer || !d.callId) return;
    addRow({
      id: `${d.callId}:${peer}:missed`,
      peerPkHex: peer,
      at: nowSeconds(),
      kind: 'missed',
      direction: 'in',
      media: d.media,
      durationMs: 0,
      text: 'Missed call from an unknown sender',
      request: true,
    });
  });
  calls.on('leg-ended', (d) => {
    if (!d?.peerPkHex || !d.callId) return;
    const durationMs = Number(d.durationMs) || 0;
    addRow({
      id: `${d.callId}:${String(d.peerPkHex).toLowerCase()}:call`,
      peerPkHex: String(d.peerPkHex).toLowerCase(),
      at: Math.max(0, nowSeconds() - Math.round(durationMs / 1000)),
      kind: 'call',
      direction: d.direction,
      media: d.media,
      durationMs,
      text: `${d.label} · ${formatDuration(durationMs)}`,
    });
  });
}

// The people the call overlay offers to add to a call: the signed-in user's contacts.
const contactsForCalls = () => state.contacts.map((c) => ({ pkHex: c.pkHex, label: labelFor(c.pkHex) }));

export function setupCalls() {
  const calls = callModule();
  if (!calls) return;
  // The desktop panel lets the host of a call add people to it (group audio calls).
  globalThis.KESTRO_GROUP_CALLS_ENABLED = true;
  calls.init({ labelFor, contacts: contactsForCalls });
  recordHistory(calls);
}
