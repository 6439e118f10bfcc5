// "New group": pick two or more people (contacts, or anyone added here by name or key) and a name;
// the list shows All and the group opens at once; its first message carries the name. Reached
// from the "Find people" dialog.
import { state } from '../core/state.js';
import { $, err, h } from '../core/dom.js';
import { createGroup } from '../actions/groups.js';
import { selectThread } from '../actions/inbox.js';
import { lookUpPerson } from '../actions/contacts.js';
import { setActiveFolder } from '../actions/folders.js';
import { renderHandle } from '../models/names.js';
import { labelFor } from './labels.js';

const personRow = (pkHex, label, checked = false) =>
  h('label', {}, [h('input', { type: 'checkbox', value: pkHex, ...(checked ? { checked: '' } : {}) }), h('span', { text: label })]);

function openGroupModal() {
  $('addModal')?.classList.remove('show');
  $('groupSubject').value = '';
  $('groupAddName').value = '';
  err($('groupErr'));
  const contacts = (state.contacts || []).filter((c) => c?.pkHex && c.pkHex !== state.session?.pkHex);
  $('groupPick').replaceChildren(...contacts.map((c) => personRow(c.pkHex, labelFor(c.pkHex))));
  $('groupModal').classList.add('show');
  $('groupSubject').focus();
}

const closeGroupModal = () => $('groupModal').classList.remove('show');

// Someone who is not a contact, by name or key: looked up and added to the list, ticked.
async function addPerson() {
  const text = $('groupAddName').value.trim();
  if (!text) return;
  err($('groupErr'));
  const btn = $('groupAddBtn');
  btn.disabled = true;
  try {
    const res = await lookUpPerson(text);
    if (!res.ok) return err($('groupErr'), res.err || 'could not find them');
    if (res.pkHex === state.session?.pkHex) return err($('groupErr'), 'You are in the group already');
    const have = $('groupPick').querySelector(`input[value="${res.pkHex}"]`);
    if (have) have.checked = true;
    else $('groupPick').append(personRow(res.pkHex, res.name ? renderHandle(res.name) : labelFor(res.pkHex), true));
    $('groupAddName').value = '';
  } finally {
    btn.disabled = false;
  }
}

async function confirmGroup() {
  const picked = [...$('groupPick').querySelectorAll('input:checked')].map((i) => i.value);
  if (picked.length < 2) {
    err($('groupErr'), 'Pick at least two people');
    return;
  }
  const btn = $('groupCreate');
  btn.disabled = true;
  try {
    const res = await createGroup(picked, $('groupSubject').value.trim());
    if (!res.ok) {
      err($('groupErr'), res.err || 'could not start the group');
      return;
    }
    closeGroupModal();
    // A new group is under no folder.
    setActiveFolder(null);
    await selectThread(res.key);
  } finally {
    btn.disabled = false;
  }
}

export function setupNewGroup() {
  const modal = h('div', { id: 'groupModal', class: 'modal-bg' }, [
    h('div', { class: 'modal-card', role: 'dialog', 'aria-labelledby': 'groupTitle' }, [
      h('h2', { id: 'groupTitle', text: 'New group' }),
      h('input', { id: 'groupSubject', type: 'text', placeholder: 'Group name', maxlength: '100', autocomplete: 'off' }),
      h('div', { id: 'groupPick', class: 'group-pick' }),
      h('div', { class: 'group-add' }, [
        h('input', {
          id: 'groupAddName',
          type: 'text',
          placeholder: 'Add someone by name or key',
          spellcheck: 'false',
          autocomplete: 'off',
          'aria-label': 'Add someone by name or key',
        }),
        h('button', { id: 'groupAddBtn', class: 'btn-small', type: 'button', text: 'Add', onclick: addPerson }),
      ]),
      h('div', { id: 'groupErr', class: 'err-line' }),
      h('div', { class: 'modal-actions' }, [
        h('button', { id: 'groupCancel', class: 'btn-small', type: 'button', text: 'Cancel', onclick: closeGroupModal }),
        h('button', { id: 'groupCreate', class: 'btn-small primary', type: 'button', text: 'Create', onclick: confirmGroup }),
      ]),
    ]),
  ]);
  ($('addModal')?.parentNode ?? document.body).append(modal);
  modal.addEventListener('click', (ev) => {
    if (ev.target === modal) closeGroupModal();
  });
  $('groupAddName').addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter' || ev.isComposing || ev.keyCode === 229) return;
    ev.preventDefault();
    addPerson();
  });
  const actions = $('addModal')?.querySelector('.modal-actions');
  actions?.prepend(h('button', { id: 'newGroupBtn', class: 'btn-small', type: 'button', text: 'New group…', onclick: openGroupModal }));
}
