// The peer profile dialog opened from the thread head.
import { $, h } from './dom.js';
import { call } from './bridge.js';
import { npubFromHex } from './npub.js';
import { avatarFor, contactFor, labelFor, phoneMatchFor } from './threads.js';
import { refreshContacts } from './list.js';

function infoRow(key, value, mono) {
  return h('div', { class: 'peer-row' }, [
    h('div', { class: 'peer-key', text: key }),
    h('div', {
      class: 'peer-value' + (mono ? ' mono' : ''),
      title: 'Click to copy',
      text: value,
      onclick: () => navigator.clipboard?.writeText(value).catch(() => {}),
    }),
  ]);
}

export function openPeerModal(pkHex) {
  if (!pkHex) return;
  const contact = contactFor(pkHex);
  const phone = phoneMatchFor(pkHex)?.phone;
  const label = labelFor(pkHex);
  $('peerName').textContent = label;
  $('peerAvatar').replaceChildren(avatarFor(pkHex, label));
  const npub = npubFromHex(pkHex);
  $('peerInfo').replaceChildren(
    ...[
      contact?.name ? infoRow('Added as', contact.name) : null,
      phone ? infoRow('Phone', phone) : null,
      npub ? infoRow('npub', npub, true) : null,
      infoRow('Public key', pkHex, true),
    ].filter(Boolean),
  );
  const btn = $('peerContactBtn');
  btn.textContent = contact ? 'Rename…' : 'Add to contacts';
  btn.onclick = async () => {
    let res;
    if (contact) {
      const answer = window.prompt('Nickname for this contact', '');
      if (answer === null) return;
      res = await call('contactsUpdate', { pkHex, nickname: answer.trim() || null });
    } else {
      res = await call('contactsAdd', { name: pkHex });
    }
    if (!res.ok) return;
    await refreshContacts();
    openPeerModal(pkHex);
  };
  $('peerModal').classList.add('show');
}

export function setupPeerModal() {
  const modal = $('peerModal');
  $('peerClose').addEventListener('click', () => modal.classList.remove('show'));
  modal.addEventListener('click', (ev) => {
    if (ev.target === modal) modal.classList.remove('show');
  });
}
