// "New group": pick two or more contacts and a name; the group opens at once and its first message
// carries the name. Reached from the "Find people" dialog.
import { state } from '../core/state.js';
import { $, err, h } from '../core/dom.js';
import { createGroup } from '../actions/rooms.js';
import { selectThread } from '../actions/inbox.js';
import { labelFor } from './labels.js';

function openGroupModal() {
  $('addModal')?.classList.remove('show');
  $('groupSubject').value = '';
  err($('groupErr'));
  const contacts = (state.contacts || []).filter((c) => c?.pkHex && c.pkHex !== state.me?.pkHex);
  $('groupPick').replaceChildren(
    ...(contacts.length
      ? contacts.map((c) =>
          h('label', {}, [h('input', { type: 'checkbox', value: c.pkHex }), h('span', { text: labelFor(c.pkHex) })]),
        )
      : [h('div', { class: 'hint', text: 'Add people to your contacts first.' })]),
  );
  $('groupModal').classList.add('show');
  $('groupSubject').focus();
}

const closeGroupModal = () => $('groupModal').classList.remove('show');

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
  const actions = $('addModal')?.querySelector('.modal-actions');
  actions?.prepend(h('button', { id: 'newGroupBtn', class: 'btn-small', type: 'button', text: 'New group…', onclick: openGroupModal }));
}
