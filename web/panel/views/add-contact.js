// The add-contact dialog "Find people": a name, a name@domain identifier, an npub or nprofile,
// or a hex key; the bridge resolves each.
import { $, err } from '../core/dom.js';
import { addContact } from '../actions/contacts.js';
import { enterClicks } from './signin.js';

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
    // The dialog closes once the contact is added, before their chat opens.
    const res = await addContact(name, { onAdded: closeAddModal });
    if (!res.ok) err($('addErr'), res.err || 'could not add');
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
  enterClicks(['addName'], 'addConfirm');
  $('addConfirm').addEventListener('click', confirmAdd);
}
