// The unread total outside the window (messages and missed rings): the count in the window title and on the launcher entry
// (the host's `unread_count`). Drawn in every pass of the redraw hub, so whatever changed the
// conversations or their read marks asked for a pass; the host hears only of a changed count.
// A pass also takes away the notifications of conversations read since they showed.
import { state } from '../core/state.js';
import { subscribe } from '../core/redraw.js';
import { showUnreadCount } from '../core/desktop.js';
import { unreadTotal } from '../models/notices.js';
import { withdrawRead } from '../actions/notify.js';
import { missedRings } from '../actions/calls.js';

let shown = -1;

// Message requests count under their own folder, not in the total: strangers cannot make it grow.
const withoutRequests = (map) => (state.requests.size ? new Map([...map].filter(([pk]) => !state.requests.has(pk))) : map);

function draw() {
  const total = state.ready ? unreadTotal(withoutRequests(state.threads), state.readState, withoutRequests(missedRings())) : 0;
  if (total !== shown) {
    shown = total;
    showUnreadCount(total);
  }
  withdrawRead();
}

export function setupUnread() {
  subscribe([], draw, { everyPass: true });
}
