// Calls from the panel: the call module is set up with the panel's contact labels, the thread
// head's buttons place calls through it, and the history rows it gives are kept for the
// signed-in identity.
import { state } from '../core/state.js';
import { changed } from '../core/redraw.js';
import { toast } from '../core/toast.js';
import { createHistoryStore } from '../core/call-history.js';
import { lastAnswer } from '../core/memo.js';
import { peerLabel } from '../models/labels.js';
import { missedRingsByPeer } from '../models/conversations.js';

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

// The call module decides what each call leaves in the history (a connected leg with its length,
// a ring missed or declined here, a call placed here that never connected, a stranger's ring) and
// gives it as a row; the row is kept as it is.
function recordHistory(calls) {
  calls.on('history', (row) => {
    if (!row?.id || typeof row.peerPkHex !== 'string') return;
    addRow(row);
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
