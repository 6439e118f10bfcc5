// The menus of a chat: the chat's own (from its list row or the thread head) and "Move to folder".
import { state } from '../core/state.js';
import { openPopupMenu } from '../core/menu.js';
import { folderOf } from '../models/folders.js';
import { deleteThread, markRead } from '../actions/inbox.js';
import { moveChat } from '../actions/folders.js';
import { folderDialogs } from './folder-dialogs.js';

export const UNSEND_NOTE = 'The relay and the other person still have what they have — Kestro cannot un-send.';

export function confirmDeleteChat(pkHex) {
  if (!pkHex || !window.confirm('Delete this chat from this device?\n\n' + UNSEND_NOTE)) return;
  return deleteThread(pkHex);
}

// `at` places the menu; `moveAt()` places the move menu opened from it; `first` items lead.
export function openChatMenu(at, pkHex, { moveAt = () => at, first = [] } = {}) {
  return openPopupMenu(at, [
    ...first,
    { label: 'Move to folder…', onPick: () => openMoveMenu(moveAt(), pkHex) },
    { label: 'Mark as read', onPick: () => markRead(pkHex) },
    { sep: true },
    { label: 'Delete chat locally', danger: true, onPick: () => confirmDeleteChat(pkHex) },
  ]);
}

export function openMoveMenu(at, pkHex) {
  const current = folderOf(state.folders, state.chatFolders, pkHex);
  const row = (label, isCurrent, onPick) => ({ label: (isCurrent ? '✓ ' : '   ') + label, current: isCurrent, onPick });
  const items = [
    row('All (no folder)', current === null, () => moveChat(pkHex, null)),
    ...state.folders.map((f) => row(f.name, current === f.id, () => moveChat(pkHex, f.id))),
    { sep: true },
    {
      label: '+ New folder…',
      onPick: async () => {
        const folder = await folderDialogs.create();
        if (folder) moveChat(pkHex, folder.id);
      },
    },
  ];
  return openPopupMenu(at, items, { id: 'moveMenu', rightMargin: 200 });
}
