// The folder dialogs. They go through this table so a richer dialog can take their place.
import { state } from '../core/state.js';
import { folderById } from '../models/folders.js';
import { createFolder, deleteFolder, renameFolderTo, setActiveFolder } from '../actions/folders.js';

function ask(question, preset = '') {
  const answer = window.prompt(question, preset);
  return answer === null ? null : answer;
}

export const folderDialogs = {
  // Asks for a name; a new folder opens as the active tab unless `open` is false.
  create({ open = true } = {}) {
    const name = ask('Folder name')?.trim();
    if (!name) return null;
    const folder = createFolder(name);
    if (open) setActiveFolder(folder.id);
    return folder;
  },
  // Rename, or "delete" to remove, from the folder's tab.
  edit(folderId) {
    const folder = folderById(state.folders, folderId);
    if (!folder) return;
    const answer = ask(`Folder "${folder.name}". Type a new name to rename, or "delete" to remove it:`, folder.name);
    if (answer === null) return;
    const trimmed = answer.trim();
    if (trimmed.toLowerCase() === 'delete') deleteFolder(folderId);
    else if (trimmed) renameFolderTo(folderId, trimmed);
  },
  rename(folderId) {
    const folder = folderById(state.folders, folderId);
    const name = folder && ask('Rename folder', folder.name)?.trim();
    if (name) renameFolderTo(folderId, name);
  },
  remove(folderId) {
    const folder = folderById(state.folders, folderId);
    if (folder && window.confirm(`Delete folder "${folder.name}"? Chats in it move back to All.`)) deleteFolder(folderId);
  },
};
