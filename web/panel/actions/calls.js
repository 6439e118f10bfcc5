// Calls from the panel: the call module is set up with the panel's contact labels, the thread
// head's buttons place calls through it, and its events become call history rows for the
// signed-in identity.
import { state } from '../core/state.js';
import { redraw } from '../core/redraw.js';
import { toast } from '../core/toast.js';
import { createHistoryStore } from '../core/call-history.js';
import { peerLabel } from '../models/labels.js';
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
  calls.startOutgoing(pkHex, labelFor(pkHex), video ? 'video' : 'audio');
}

// The call history rows with one peer, oldest first.
export const callRowsWith = (pkHex) => history.rowsWith(state.me?.pkHex, pkHex);

function addRow(row) {
  if (history.add(state.me?.pkHex, row) && row.peerPkHex === state.selected) redraw('thread');
}

// One row per connected leg ("Outgoing audio call · 1:23"), and one for a ring that was missed or
// declined here: a ring straight back to idle was declined; one that ended, or that a newer ring
// replaced, was missed.
function recordHistory(calls) {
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
