// The group dialog opened from the thread head: the group's name, its members (each opens their
// profile) and renaming it.
import { state } from '../core/state.js';
import { $, err, h } from '../core/dom.js';
import { changed, subscribe } from '../core/redraw.js';
import { renameGroup } from '../actions/groups.js';
import { avatarFor, labelFor } from './labels.js';
import { openPeerDialog } from './peer-dialog.js';
import { roomAvatar } from './room-avatar.js';

export function openRoomDialog(key) {
  if (!key) return;
  state.roomDialog = key;
  changed('roomDialog');
}

function closeRoomDialog() {
  state.roomDialog = null;
  changed('roomDialog');
}

function memberRow(pk) {
  const mine = pk === state.session?.pkHex;
  const label = mine ? 'You' : labelFor(pk);
  return h(
    'button',
    {
      type: 'button',
      class: 'room-member',
      'data-pk': pk,
      onclick: () => {
        if (mine) return;
        closeRoomDialog();
        openPeerDialog(pk);
      },
    },
    [h('span', { class: 'avatar' }, avatarFor(pk, label)), h('span', { text: label })],
  );
}

function drawRoom() {
  const modal = $('roomModal');
  const key = state.roomDialog;
  modal.classList.toggle('show', Boolean(key));
  if (!key) return;
  const room = state.rooms[key];
  $('roomName').textContent = labelFor(key);
  $('roomAvatar').replaceChildren(roomAvatar(key));
  const members = room?.members ?? [];
  $('roomCount').textContent = `${members.length} members`;
  $('roomMembers').replaceChildren(...members.map(memberRow));
}

async function rename() {
  const key = state.roomDialog;
  const input = $('roomRename');
  const name = input.value.trim();
  if (!key || !name) return;
  err($('roomErr'));
  const btn = $('roomRenameBtn');
  btn.disabled = true;
  try {
    const res = await renameGroup(key, name);
    if (res.ok) {
      input.value = '';
      closeRoomDialog();
    } else err($('roomErr'), res.err || 'could not rename');
  } finally {
    btn.disabled = false;
  }
}

export function setupRoomDialog() {
  const modal = h('div', { id: 'roomModal', class: 'modal-bg' }, [
    h('div', { class: 'modal-card peer-card', role: 'dialog', 'aria-labelledby': 'roomName' }, [
      h('div', { id: 'roomAvatar', class: 'avatar group' }),
      h('div', { id: 'roomName' }),
      h('div', { id: 'roomCount', class: 'peer-key' }),
      h('div', { id: 'roomMembers', class: 'room-members' }),
      h('input', { id: 'roomRename', type: 'text', placeholder: 'New group name', maxlength: '100', autocomplete: 'off' }),
      h('div', { id: 'roomErr', class: 'err-line' }),
      h('div', { class: 'modal-actions' }, [
        h('button', { id: 'roomClose', class: 'btn-small', type: 'button', text: 'Close', onclick: closeRoomDialog }),
        h('button', { id: 'roomRenameBtn', class: 'btn-small primary', type: 'button', text: 'Rename', onclick: rename }),
      ]),
    ]),
  ]);
  ($('peerModal')?.parentNode ?? document.body).append(modal);
  modal.addEventListener('click', (ev) => {
    if (ev.target === modal) closeRoomDialog();
  });
  subscribe(['roomDialog', 'rooms', 'contacts', 'profiles'], drawRoom);
}
