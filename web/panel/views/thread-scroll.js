// Where the open conversation stands after a redraw: it follows the newest message only when the
// reader was already at the bottom, when the conversation was just opened, or when the newest
// message is the user's own; otherwise a "new messages" marker offers the way down.
import { h } from '../core/dom.js';

const NEAR_BOTTOM_PX = 48;
let last = { peer: null, newestId: null };

const atBottom = (column) => column.scrollHeight - column.scrollTop - column.clientHeight <= NEAR_BOTTOM_PX;

// Read before the bubbles are replaced.
export function scrollBefore(column, peer) {
  return {
    samePeer: last.peer === peer,
    wasAtBottom: atBottom(column),
    top: column.scrollTop,
    hadMarker: Boolean(column.querySelector('.new-marker')),
  };
}

function marker(column) {
  let el = column.querySelector('.new-marker');
  if (!el) {
    el = h('button', { type: 'button', class: 'new-marker', text: 'new messages' });
    el.addEventListener('click', () => {
      column.scrollTop = column.scrollHeight;
      el.remove();
    });
  }
  column.append(el);
}

export function scrollAfter(column, peer, messages, before) {
  const newest = messages[messages.length - 1];
  const arrived = before.samePeer && newest && newest.id !== last.newestId;
  last = { peer, newestId: newest?.id ?? null };
  if (!before.samePeer || before.wasAtBottom || (arrived && newest.direction === 'out')) {
    column.scrollTop = column.scrollHeight;
    return;
  }
  column.scrollTop = before.top;
  if (arrived || before.hadMarker) marker(column);
}

export function setupThreadScroll(column) {
  column.addEventListener('scroll', () => {
    if (atBottom(column)) column.querySelector('.new-marker')?.remove();
  });
}
