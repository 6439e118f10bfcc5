// Settings → Relays: the relays in use with their live state, adding and removing them. The list
// is drawn again whenever a relay socket opens or closes while the pane is open.
import { $ } from '../../core/dom.js';
import * as relays from '../../actions/relays.js';
import { setupAddressListPane } from './address-list.js';

const STATE_TEXT = { connected: 'connected', connecting: 'connecting…', failed: 'failed' };

const paneOpen = () => {
  const pane = document.querySelector('#settingsModal .settings-pane[data-pane="relays"]');
  return Boolean(pane && !pane.hidden && $('settingsModal').classList.contains('show'));
};

let relayPane = null;

export function setupRelaysPane() {
  relayPane = setupAddressListPane({
    pane: 'relays',
    ids: { list: 'relayList', input: 'relayInput', add: 'relayAddBtn', err: 'relayErr', sub: 'rowRelaysSub' },
    noun: 'relay',
    load: relays.listRelays,
    add: relays.addRelay,
    remove: relays.removeRelay,
    entries: (res) => res.relays.map(({ url, state }) => ({ url, state, note: STATE_TEXT[state] || state })),
    subText: (list) => `${list.filter((r) => r.state === 'connected').length} of ${list.length} connected`,
  });
}

/** A bridge status (a relay socket opened or closed): the open pane draws the list again. */
export function relaysStatusChanged() {
  if (paneOpen()) relayPane?.reload();
}
