// Settings → Relays: the relays in use with their live state, adding and removing them. The list
// is drawn again whenever a relay socket opens or closes while the pane is open.
import { $, err, h } from '../../core/dom.js';
import * as relays from '../../actions/relays.js';

const STATE_TEXT = { connected: 'connected', connecting: 'connecting…', failed: 'failed' };

const paneOpen = () => {
  const pane = document.querySelector('#settingsModal .settings-pane[data-pane="relays"]');
  return Boolean(pane && !pane.hidden && $('settingsModal').classList.contains('show'));
};

function drawList(list) {
  const ul = $('relayList');
  ul.replaceChildren(
    ...list.map(({ url, state }) =>
      h('li', { 'data-url': url }, [
        h('span', { class: 'relay-url', text: url, title: url }),
        h('span', { class: 'relay-state', 'data-state': state, text: STATE_TEXT[state] || state }),
        h('button', {
          class: 'btn-small relay-remove',
          type: 'button',
          text: 'Remove',
          'aria-label': 'Remove ' + url,
          disabled: list.length < 2 ? '' : null,
          onclick: () => remove(url),
        }),
      ]),
    ),
  );
  const connected = list.filter((r) => r.state === 'connected').length;
  $('rowRelaysSub').textContent = `${connected} of ${list.length} connected`;
}

async function load() {
  const res = await relays.listRelays();
  if (res.ok) drawList(res.relays);
}

async function add() {
  const input = $('relayInput');
  const btn = $('relayAddBtn');
  err($('relayErr'));
  btn.disabled = true;
  const res = await relays.addRelay(input.value);
  if (res.ok) {
    input.value = '';
    drawList(res.relays);
  } else err($('relayErr'), res.err || 'could not add the relay');
  btn.disabled = false;
}

async function remove(url) {
  err($('relayErr'));
  const res = await relays.removeRelay(url);
  if (res.ok) drawList(res.relays);
  else err($('relayErr'), res.err || 'could not remove the relay');
}

export function setupRelaysPane() {
  document.querySelector('#settingsModal .settings-row[data-pane="relays"]')?.addEventListener('click', () => {
    err($('relayErr'));
    load();
  });
  $('relayAddBtn').addEventListener('click', add);
  $('relayInput').addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter' || ev.isComposing) return;
    ev.preventDefault();
    add();
  });
}

/** A bridge status (a relay socket opened or closed): the open pane draws the list again. */
export function relaysStatusChanged() {
  if (paneOpen()) load();
}
