// The folder dialogs: creating and editing go through the create-folder modal; deleting asks.
import { state } from '../core/state.js';
import { folderById } from '../models/folders.js';
import { deleteFolder } from '../actions/folders.js';
import { openFolderModal } from './folder-modal.js';

export const folderDialogs = {
  // Resolves to the new folder (made the active tab), or null when cancelled.
  create: () => openFolderModal(null),
  edit: (folderId) => openFolderModal(folderId),
  rename: (folderId) => openFolderModal(folderId),
  remove(folderId) {
    const folder = folderById(state.folders, folderId);
    if (folder && window.confirm(`Delete folder "${folder.name}"? Chats in it move back to All.`)) deleteFolder(folderId);
  },
};
