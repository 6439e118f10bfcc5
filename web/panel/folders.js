// Folders: device-wide chat labels that split the conversation list into tabs.
import { state } from './state.js';
import { $, h } from './dom.js';
import { readJson, writeJson } from './store.js';
import { bindLongPress, openPopupMenu } from './menu.js';
import { renderContacts } from './list.js';

const FOLDERS_KEY = 'kestro.folders';
const CHAT_FOLDERS_KEY = 'kestro.chatFolders';

const isFolder = (f) => f && typeof f === 'object' && typeof f.id === 'string' && typeof f.name === 'string';

export function loadFolders() {
  const list = readJson(FOLDERS_KEY, [], Array.isArray);
  state.folders = list.filter(isFolder);
  return state.folders;
}

export function saveFolders() {
  writeJson(FOLDERS_KEY, state.folders);
}

export function loadChatFolders() {
  state.chatFolders = readJson(CHAT_FOLDERS_KEY, {}, (v) => v && typeof v === 'object' && !Array.isArray(v));
  return state.chatFolders;
}

export function saveChatFolders() {
  writeJson(CHAT_FOLDERS_KEY, state.chatFolders);
}

export function newFolderId() {
  return 'f_' + (Math.random().toString(36).split('.')[1] || '').slice(0, 7);
}

export function folderById(id) {
  return state.folders.find((f) => f.id === id) || null;
}

export function folderOf(pkHex) {
  const id = state.chatFolders[String(pkHex).toLowerCase()];
  return id && folderById(id) ? id : null;
}

export function moveChatToFolder(pkHex, folderId) {
  const key = String(pkHex).toLowerCase();
  if (folderId) state.chatFolders[key] = folderId;
  else delete state.chatFolders[key];
  saveChatFolders();
  renderContacts();
}

function addFolder(name) {
  const folder = { id: newFolderId(), name };
  state.folders.push(folder);
  saveFolders();
  return folder;
}

function removeFolder(folderId) {
  state.folders = state.folders.filter((f) => f.id !== folderId);
  if (state.activeFolder === folderId) state.activeFolder = null;
}

function ask(question, preset = '') {
  const answer = window.prompt(question, preset);
  return answer === null ? null : answer;
}

function setActiveFolder(folderId) {
  state.activeFolder = folderId;
  renderFolders();
  renderContacts();
}

export function renderFolders() {
  const bar = $('folderTabs');
  if (!bar) return;
  bar.replaceChildren();
  const tab = (label, active, extra = {}) =>
    h('button', { type: 'button', role: 'tab', class: 'folder-tab' + (active ? ' active' : ''), text: label, ...extra });
  bar.append(tab('All', state.activeFolder === null, { onclick: () => setActiveFolder(null) }));
  for (const f of state.folders) {
    const el = tab(f.name, state.activeFolder === f.id, {
      'data-folder': f.id,
      onclick: () => setActiveFolder(f.id),
      oncontextmenu: (ev) => {
        ev.preventDefault();
        editFolder(f.id);
      },
    });
    bindLongPress(el, () => editFolder(f.id));
    bar.append(el);
  }
  const plus = tab('+', false, { title: 'New folder', onclick: () => createFolder() });
  plus.classList.add('new');
  bar.append(plus);
}

// The folder dialogs go through this table so a richer dialog can take their place.
export const folderDialogs = {
  create() {
    const answer = ask('Folder name');
    const name = answer?.trim();
    if (!name) return null;
    const folder = addFolder(name);
    setActiveFolder(folder.id);
    return folder;
  },
  edit(folderId) {
    const folder = folderById(folderId);
    if (!folder) return;
    const answer = ask(`Folder "${folder.name}". Type a new name to rename, or "delete" to remove it:`, folder.name);
    if (answer === null) return;
    const trimmed = answer.trim();
    if (trimmed.toLowerCase() === 'delete') removeFolder(folderId);
    else if (trimmed) folder.name = trimmed;
    saveFolders();
    renderFolders();
    renderContacts();
  },
};

export function createFolder() {
  return folderDialogs.create();
}

export function editFolder(folderId) {
  return folderDialogs.edit(folderId);
}

export function openMoveMenu(ev, pkHex) {
  const current = folderOf(pkHex);
  const row = (label, isCurrent, onPick) => ({ label: (isCurrent ? '✓ ' : '   ') + label, current: isCurrent, onPick });
  const items = [
    row('All (no folder)', current === null, () => moveChatToFolder(pkHex, null)),
    ...state.folders.map((f) => row(f.name, current === f.id, () => moveChatToFolder(pkHex, f.id))),
    { sep: true },
    {
      label: '+ New folder…',
      onPick: () => {
        const name = ask('Folder name')?.trim();
        if (!name) return;
        const folder = addFolder(name);
        moveChatToFolder(pkHex, folder.id);
        renderFolders();
      },
    },
  ];
  return openPopupMenu(ev, items, { id: 'moveMenu', rightMargin: 200 });
}

// The folder list of the settings window.
export function renderFoldersManager() {
  const box = $('foldersMgr');
  if (!box) return;
  box.replaceChildren();
  if (!state.folders.length) {
    box.append(
      h('div', {
        class: 'folder-mgr-empty',
        text: 'No folders yet. Create one from the + tab above the contacts list, or press below.',
      }),
    );
    return;
  }
  for (const f of state.folders) {
    box.append(
      h('div', { class: 'folder-mgr-row', 'data-folder': f.id }, [
        h('span', { class: 'folder-mgr-name', text: f.name }),
        h('button', {
          type: 'button',
          class: 'btn-small',
          text: 'Rename',
          onclick: () => {
            const name = ask('Rename folder', f.name)?.trim();
            if (!name) return;
            f.name = name;
            saveFolders();
            renderFoldersManager();
            renderFolders();
          },
        }),
        h('button', {
          type: 'button',
          class: 'btn-small danger',
          text: 'Delete',
          onclick: () => {
            if (!window.confirm(`Delete folder "${f.name}"? Chats in it move back to All.`)) return;
            removeFolder(f.id);
            saveFolders();
            renderFoldersManager();
            renderFolders();
            renderContacts();
          },
        }),
      ]),
    );
  }
}
