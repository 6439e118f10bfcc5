// Telling the user when a sent message could not go where a member reads: their inbox relays
// (kind 10050). The send's answer names members without a list and those whose inbox relays took
// nothing; a look-up that ended after the answer reports through the bridge's delivery event.
import { state } from '../core/state.js';
import { toast } from '../core/toast.js';
import { peerLabel } from '../models/labels.js';

const names = (pks) => pks.map((pk) => peerLabel(state, pk)).join(', ');

function tell({ none = [], missed = [] }) {
  const lines = [];
  if (none.length) lines.push(`No inbox relays listed for ${names(none)}: sent to your relays only`);
  if (missed.length) lines.push(`Could not reach the inbox relays of ${names(missed)}: sent to your relays only`);
  if (lines.length) toast(lines.join('. '), 6000);
}

/** After a send answered: the members whose inbox the message did not reach. */
export function tellInboxes(res) {
  tell({
    none: Array.isArray(res?.noInbox) ? res.noInbox : [],
    missed: Array.isArray(res?.inboxMissed) ? res.inboxMissed : [],
  });
}

/** "kestro-delivery": a member's inbox-relay look-up ended after the send answered. */
export function deliveryReported(payload) {
  const pk = typeof payload?.peerPkHex === 'string' ? payload.peerPkHex : null;
  if (!pk) return;
  if (payload.inbox === 'none') tell({ none: [pk] });
  else if (payload.inbox === 'missed') tell({ missed: [pk] });
}
