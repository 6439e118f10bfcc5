// Settings → Privacy and Security → Blocked people: the keys blocked on this device, each with
// Unblock. Read again whenever the pane opens.
import { $, err, h } from '../../core/dom.js';
import { blockedPeers, unblockPeer } from '../../actions/requests.js';
import { labelFor } from '../labels.js';
import { shortNpub } from '../../models/names.js';
import { isRoomKey } from '../../models/groups.js';

function row(pk) {
  const label = labelFor(pk);
  const button = h('button', { class: 'btn-small', type: 'button', text: 'Unblock', 'aria-label': `Unblock ${label}` });
  button.addEventListener('click', async () => {
    button.disabled = true;
    err($('blockedErr'));
    const res = await unblockPeer(pk);
    if (res.ok) await loadBlocked();
    else {
      err($('blockedErr'), `Couldn't unblock ${label}. Try again.`);
      button.disabled = false;
    }
  });
  // The key under the name when the name is not the key already.
  const sub = !isRoomKey(pk) && label !== shortNpub(pk) ? shortNpub(pk) : '';
  return h('li', { 'data-pk': pk }, [
    h('span', { class: 'blocked-name' }, [h('span', { text: label }), sub ? h('span', { class: 'hint mono', text: ' ' + sub }) : null]),
    button,
  ]);
}

export async function loadBlocked() {
  const keys = await blockedPeers();
  $('blockedList').replaceChildren(...keys.map(row));
  $('blockedNone').hidden = keys.length > 0;
}
