// The folder tabs above the conversation list.
import { state } from '../core/state.js';
import { $, h } from '../core/dom.js';
import { bindLongPress } from '../core/menu.js';
import { subscribe } from '../core/redraw.js';
import { setActiveFolder } from '../actions/folders.js';
import { FOLDER_COLOURS, lookIndex } from '../models/folders.js';
import { REQUESTS_FOLDER } from '../models/requests.js';
import { showRequests } from '../actions/requests.js';
import { folderDialogs } from './folder-dialogs.js';

function drawTabs() {
  const bar = $('folderTabs');
  if (!bar) return;
  bar.replaceChildren();
  const tab = (label, active, extra = {}) =>
    h('button', { type: 'button', role: 'tab', class: 'folder-tab' + (active ? ' active' : ''), text: label, ...extra });
  bar.append(tab('All', state.activeFolder === null, { onclick: () => setActiveFolder(null) }));
  // Conversations with strangers wait here until the user replies or accepts.
  const requests = state.requests.size;
  if (requests || state.activeFolder === REQUESTS_FOLDER) {
    const label = requests ? `Requests (${requests})` : 'Requests';
    bar.append(tab(label, state.activeFolder === REQUESTS_FOLDER, {
      id: 'requestsTab',
      onclick: showRequests,
    }));
  }
  for (const f of state.folders) {
    const el = tab(f.name, state.activeFolder === f.id, {
      'data-folder': f.id,
      onclick: () => setActiveFolder(f.id),
      oncontextmenu: (ev) => {
        ev.preventDefault();
        folderDialogs.edit(f.id);
      },
    });
    // The colour chosen in the folder modal marks the tab, so folders tell apart at a glance.
    el.style.setProperty('--folder-colour', FOLDER_COLOURS[lookIndex(f.c)]);
    bindLongPress(el, () => folderDialogs.edit(f.id));
    bar.append(el);
  }
  const plus = tab('+ Folder', false, { title: 'New folder', 'aria-label': 'New folder', onclick: () => folderDialogs.create() });
  plus.classList.add('new');
  bar.append(plus);
}

export function setupFolderTabs() {
  subscribe(['folders', 'requests'], drawTabs);
}
