// Folders: device-wide chat labels {id, name, c, i} (c and i: colour and icon indexes 0–11, 0 when absent) and the map from a chat's peer to its folder id.
// Pure functions over plain data; loading and saving go through the preference store passed in.
export const FOLDERS_KEY = 'kestro.folders';
export const CHAT_FOLDERS_KEY = 'kestro.chatFolders';

const isFolder = (f) => f && typeof f === 'object' && typeof f.id === 'string' && typeof f.name === 'string';
const isMap = (v) => v && typeof v === 'object' && !Array.isArray(v);

export function loadFolders(prefs) {
  return prefs.readJson(FOLDERS_KEY, [], Array.isArray).filter(isFolder);
}

export function saveFolders(prefs, folders) {
  prefs.writeJson(FOLDERS_KEY, folders);
}

export function loadChatFolders(prefs) {
  return prefs.readJson(CHAT_FOLDERS_KEY, {}, isMap);
}

export function saveChatFolders(prefs, chatFolders) {
  prefs.writeJson(CHAT_FOLDERS_KEY, chatFolders);
}

export function newFolderId() {
  return 'f_' + (Math.random().toString(36).split('.')[1] || '').slice(0, 7);
}

export function folderById(folders, id) {
  return folders.find((f) => f.id === id) || null;
}

// A chat's folder; a chat filed under a folder that no longer exists is in none.
export function folderOf(folders, chatFolders, pkHex) {
  const id = chatFolders[String(pkHex).toLowerCase()];
  return id && folderById(folders, id) ? id : null;
}

// Files a chat under a folder, or under none for a null id.
export function fileChat(chatFolders, pkHex, folderId) {
  const next = { ...chatFolders };
  const key = String(pkHex).toLowerCase();
  if (folderId) next[key] = folderId;
  else delete next[key];
  return next;
}

export const FOLDER_LOOKS = 12;

// A folder's colour index `c` picks one of these.
export const FOLDER_COLOURS = [
  '#4FC3F7', '#26C6DA', '#26A69A', '#66BB6A', '#9CCC65', '#FFCA28',
  '#FFA726', '#EF5350', '#EC407A', '#AB47BC', '#7E57C2', '#8D6E63',
];

// A colour or icon index read from a stored folder: whole numbers 0–11, anything else 0.
export function lookIndex(v) {
  return Number.isInteger(v) && v >= 0 && v < FOLDER_LOOKS ? v : 0;
}

export function addFolder(folders, name, id = newFolderId(), { c = 0, i = 0 } = {}) {
  const folder = { id, name, c: lookIndex(c), i: lookIndex(i) };
  return { folders: [...folders, folder], folder };
}

export function renameFolder(folders, id, name, look) {
  const extra = look ? { c: lookIndex(look.c), i: lookIndex(look.i) } : {};
  return folders.map((f) => (f.id === id ? { ...f, name, ...extra } : f));
}

export function removeFolder(folders, id) {
  return folders.filter((f) => f.id !== id);
}
