// Settings → File servers: the Blossom servers files are uploaded to (in their order) and that other
// clients read from the user's published list; adding and removing them.
import { $, err, h } from '../../core/dom.js';
import * as servers from '../../actions/file-servers.js';

function drawList(list) {
  $('fileServerList').replaceChildren(
    ...list.map((url, i) =>
      h('li', { 'data-url': url }, [
        h('span', { class: 'relay-url', text: url, title: url }),
        h('span', { class: 'relay-state', text: i === 0 ? 'uploads go here first' : '' }),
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
  $('rowFileServersSub').textContent = list.length === 1 ? '1 server' : `${list.length} servers`;
}

async function load() {
  const res = await servers.listFileServers();
  if (res.ok) drawList(res.servers);
}

async function add() {
  const input = $('fileServerInput');
  const btn = $('fileServerAddBtn');
  err($('fileServerErr'));
  btn.disabled = true;
  const res = await servers.addFileServer(input.value);
  if (res.ok) {
    input.value = '';
    drawList(res.servers);
  } else err($('fileServerErr'), res.err || 'could not add the file server');
  btn.disabled = false;
}

async function remove(url) {
  err($('fileServerErr'));
  const res = await servers.removeFileServer(url);
  if (res.ok) drawList(res.servers);
  else err($('fileServerErr'), res.err || 'could not remove the file server');
}

export function setupFileServersPane() {
  document.querySelector('#settingsModal .settings-row[data-pane="fileServers"]')?.addEventListener('click', () => {
    err($('fileServerErr'));
    load();
  });
  $('fileServerAddBtn').addEventListener('click', add);
  $('fileServerInput').addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter' || ev.isComposing) return;
    ev.preventDefault();
    add();
  });
}
