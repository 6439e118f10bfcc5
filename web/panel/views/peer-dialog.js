// The peer profile dialog opened from the thread head: who the peer is, and adding or renaming
// them as a contact.
import { state } from '../core/state.js';
import { $, h } from '../core/dom.js';
import { copyText } from '../core/clipboard.js';
import { changed, subscribe } from '../core/redraw.js';
import { npubFromHex } from '../models/names.js';
import { addPeerToContacts, renameContact } from '../actions/contacts.js';
import { profileWanted } from '../actions/profiles.js';
import { chosenName } from '../models/labels.js';
import { avatarFor, contactFor, labelFor, phoneMatchFor } from './labels.js';

function infoRow(key, value, mono) {
  return h('div', { class: 'peer-row', 'data-key': key }, [
    h('div', { class: 'peer-key', text: key }),
    h('div', {
      class: 'peer-value' + (mono ? ' mono' : ''),
      title: 'Click to copy',
      text: value,
      onclick: () => copyText(value),
    }),
  ]);
}

export function openPeerDialog(pkHex) {
  if (!pkHex) return;
  state.peerDialog = pkHex;
  profileWanted(pkHex);
  changed('peerDialog');
}

function closePeerDialog() {
  state.peerDialog = null;
  changed('peerDialog');
}

function drawPeer() {
  const modal = $('peerModal');
  const pkHex = state.peerDialog;
  modal.classList.toggle('show', Boolean(pkHex));
  if (!pkHex) return;
  const contact = contactFor(pkHex);
  const phone = phoneMatchFor(pkHex)?.phone;
  const label = labelFor(pkHex);
  $('peerName').textContent = label;
  $('peerAvatar').replaceChildren(avatarFor(pkHex, label));
  const npub = npubFromHex(pkHex);
  // What the peer says of themself, from their published profile: shown as text, never as markup.
  const theirName = chosenName(state.profiles, pkHex);
  const about = state.profiles[pkHex]?.about;
  $('peerInfo').replaceChildren(
    ...[
      contact?.name ? infoRow('Added as', contact.name) : null,
      theirName && theirName !== label ? infoRow('Their name', theirName) : null,
      typeof about === 'string' && about ? infoRow('About', about) : null,
      phone ? infoRow('Phone', phone) : null,
      npub ? infoRow('npub', npub, true) : null,
      infoRow('Public key', pkHex, true),
    ].filter(Boolean),
  );
  const btn = $('peerContactBtn');
  btn.textContent = contact ? 'Rename…' : 'Add to contacts';
  btn.onclick = () => {
    if (!contact) return addPeerToContacts(pkHex);
    const answer = window.prompt('Nickname for this contact', '');
    if (answer !== null) renameContact(pkHex, answer.trim());
  };
}

export function setupPeerDialog() {
  subscribe(['peerDialog', 'contacts', 'profiles'], drawPeer);
  const modal = $('peerModal');
  $('peerClose').addEventListener('click', closePeerDialog);
  modal.addEventListener('click', (ev) => {
    if (ev.target === modal) closePeerDialog();
  });
}
