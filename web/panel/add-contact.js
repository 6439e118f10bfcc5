// The add-contact dialog "Find people": a name, an npub or a hex key.
import { state } from './state.js';
import { $, err } from './dom.js';
import { call } from './bridge.js';
import { renderContacts } from './list.js';
import { selectThread } from './thread.js';

export function openAddModal() {
  $('addName').value = '';
  err($('addErr'));
  $('addModal').classList.add('show');
  $('addName').focus();
}

function closeAddModal() {
  $('addModal').classList.remove('show');
}

async function confirmAdd() {
  const name = $('addName').value.trim();
  if (!name) return;
  const btn = $('addConfirm');
  err($('addErr'));
  btn.disabled = true;
  try {
    const res = await call('contactsAdd', { name });
    if (!res.ok) {
      err($('addErr'), res.err || 'could not add');
      return;
    }
    closeAddModal();
    const listed = await call('contactsList');
    if (listed.ok) state.contacts = Array.isArray(listed.contacts) ? listed.contacts : [];
    renderContacts();
    const pk = res.contact?.pkHex;
    if (pk) await selectThread(String(pk).toLowerCase());
  } finally {
    btn.disabled = false;
  }
}

export function setupAddModal() {
  const modal = $('addModal');
  $('addBtn').addEventListener('click', openAddModal);
  $('addCancel').addEventListener('click', closeAddModal);
  modal.addEventListener('click', (ev) => {
    if (ev.target === modal) closeAddModal();
  });
  $('addName').addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter') {
      ev.preventDefault();
      $('addConfirm').click();
    }
  });
  $('addConfirm').addEventListener('click', confirmAdd);
}
