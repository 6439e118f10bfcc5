// Folder actions: the folder list and which chat is filed where, kept on this device.
import { state } from '../core/state.js';
import * as prefs from '../core/prefs.js';
import { redraw } from '../core/redraw.js';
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

const FOLDER_VIEWS = ['folders', 'list', 'foldersManager'];

export function loadFolderState() {
  state.folders = loadFolders(prefs);
  state.chatFolders = loadChatFolders(prefs);
  redraw(...FOLDER_VIEWS);
}

export function setActiveFolder(folderId) {
  state.activeFolder = folderId;
  redraw('folders', 'list');
}

// Files a chat under a folder (null: under none).
export function moveChat(pkHex, folderId) {
  state.chatFolders = fileChat(state.chatFolders, pkHex, folderId);
  saveChatFolders(prefs, state.chatFolders);
  redraw('list');
}

export function createFolder(name, look) {
  const { folders, folder } = addFolder(state.folders, name, undefined, look);
  state.folders = folders;
  saveFolders(prefs, state.folders);
  redraw(...FOLDER_VIEWS);
  return folder;
}

export function renameFolderTo(folderId, name, look) {
  state.folders = renameFolder(state.folders, folderId, name, look);
  saveFolders(prefs, state.folders);
  redraw(...FOLDER_VIEWS);
}

// Chats filed under a deleted folder show under All again.
export function deleteFolder(folderId) {
  state.folders = removeFolder(state.folders, folderId);
  if (state.activeFolder === folderId) state.activeFolder = null;
  saveFolders(prefs, state.folders);
  redraw(...FOLDER_VIEWS);
}
