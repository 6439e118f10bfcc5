// Folder actions: the folder list and which chat is filed where, kept on this device.
import { state } from '../core/state.js';
import * as prefs from '../core/prefs.js';
import { changed } from '../core/redraw.js';
import {
  addFolder,
  fileChat,
  loadChatFolders,
  loadFolders,
  removeFolder,
  renameFolder,
  saveChatFolders,
  saveFolders,
} from '../models/folders.js';

export function loadFolderState() {
  state.folders = loadFolders(prefs);
  state.chatFolders = loadChatFolders(prefs);
  changed('folders');
}

export function setActiveFolder(folderId) {
  state.activeFolder = folderId;
  changed('folders');
}

// Files a chat under a folder (null: under none).
export function moveChat(pkHex, folderId) {
  state.chatFolders = fileChat(state.chatFolders, pkHex, folderId);
  saveChatFolders(prefs, state.chatFolders);
  changed('folders');
}

export function createFolder(name, look) {
  const { folders, folder } = addFolder(state.folders, name, undefined, look);
  state.folders = folders;
  saveFolders(prefs, state.folders);
  changed('folders');
  return folder;
}

export function renameFolderTo(folderId, name, look) {
  state.folders = renameFolder(state.folders, folderId, name, look);
  saveFolders(prefs, state.folders);
  changed('folders');
}

// Chats filed under a deleted folder show under All again.
export function deleteFolder(folderId) {
  state.folders = removeFolder(state.folders, folderId);
  if (state.activeFolder === folderId) state.activeFolder = null;
  saveFolders(prefs, state.folders);
  changed('folders');
}
