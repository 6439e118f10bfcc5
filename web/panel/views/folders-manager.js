// The chat folders pane of the settings window: its list and the menu row's subtitle.
import { state } from '../core/state.js';
import { $, h } from '../core/dom.js';
import { subscribe } from '../core/redraw.js';
import { folderDialogs } from './folder-dialogs.js';

export function foldersSubtitle() {
  const n = state.folders.length;
  return n ? `${n} ${n === 1 ? 'folder' : 'folders'}` : 'None yet';
}

export function drawManager() {
  const sub = $('rowFoldersSub');
  if (sub) sub.textContent = foldersSubtitle();
  const box = $('foldersMgr');
  if (!box) return;
  if (!state.folders.length) {
    box.replaceChildren(
      h('div', {
        class: 'folder-mgr-empty',
        text: 'No folders yet. Create one from the + tab above the contacts list, or press below.',
      }),
    );
    return;
  }
  box.replaceChildren(
    ...state.folders.map((f) =>
      h('div', { class: 'folder-mgr-row', 'data-folder': f.id }, [
        h('span', { class: 'folder-mgr-name', text: f.name }),
        h('button', { type: 'button', class: 'btn-small', text: 'Rename', onclick: () => folderDialogs.rename(f.id) }),
        h('button', {
          type: 'button',
          class: 'btn-small danger',
          text: 'Delete',
          onclick: () => folderDialogs.remove(f.id),
        }),
      ]),
    ),
  );
}

export function setupFoldersManager() {
  subscribe('folders', drawManager);
  $('newFolderBtn').addEventListener('click', () => folderDialogs.create());
}
