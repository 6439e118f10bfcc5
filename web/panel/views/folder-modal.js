// The create-folder modal: a name, one of twelve colours and one of twelve icons. It opens for a
// new folder or for an existing one, and answers with the folder it created or saved (or null).
import { state } from '../core/state.js';
import { $, h } from '../core/dom.js';
import { FOLDER_COLOURS, folderById, lookIndex } from '../models/folders.js';
import { createFolder, renameFolderTo, setActiveFolder } from '../actions/folders.js';

// Outlined 24 × 24 glyphs: folder, speech bubble, two people, briefcase, house, heart, star,
// shopping bag, flag, lightning bolt, paw print, globe.
const ICONS = [
  ['M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z'],
  ['M21 12a8 8 0 0 1-11.6 7.1L4 20l1-4.6A8 8 0 1 1 21 12z'],
  ['M9 11a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM3 20a6 6 0 0 1 12 0', 'M16 5a3 3 0 0 1 0 6M21 20a6 6 0 0 0-4-5.6'],
  ['M4 8h16v11H4zM9 8V5h6v3M4 13h16'],
  ['M4 11l8-7 8 7M6 9.5V20h12V9.5M10 20v-5h4v5'],
  ['M12 20s-7-4.4-7-10a4 4 0 0 1 7-2.6A4 4 0 0 1 19 10c0 5.6-7 10-7 10z'],
  ['M12 3l2.8 5.7 6.2.9-4.5 4.4 1 6.2L12 17.3 6.5 20.2l1-6.2L3 9.6l6.2-.9z'],
  ['M5 8h14l-1 12H6zM9 8a3 3 0 0 1 6 0'],
  ['M5 21V4M5 4h11l-2 4 2 4H5'],
  ['M13 3L5 14h6l-1 7 8-11h-6z'],
  ['M12 13c-3 0-5 3-5 5a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2c0-2-2-5-5-5z', 'M6 10.5a1.5 2 0 1 0 0 .1M10 6.5a1.5 2 0 1 0 0 .1M14 6.5a1.5 2 0 1 0 0 .1M18 10.5a1.5 2 0 1 0 0 .1'],
  ['M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18'],
];

const SVG_NS = 'http://www.w3.org/2000/svg';
export function folderIcon(index, size = 18) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  for (const [k, v] of Object.entries({
    viewBox: '0 0 24 24', width: size, height: size, fill: 'none', stroke: 'currentColor',
    'stroke-width': 2, 'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true',
  })) svg.setAttribute(k, String(v));
  for (const d of ICONS[lookIndex(index)]) {
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', d);
    svg.append(path);
  }
  return svg;
}

const modal = { c: 0, i: 0, editing: null, settle: null };

function build() {
  const swatches = FOLDER_COLOURS.map((colour, n) =>
    h('button', { type: 'button', class: 'nf-swatch', 'data-c': n, 'aria-label': `Colour ${n + 1}`, style: `background:${colour}`, onclick: () => choose('c', n) }),
  );
  const icons = ICONS.map((_, n) =>
    h('button', { type: 'button', class: 'nf-icon', 'data-i': n, 'aria-label': `Icon ${n + 1}`, onclick: () => choose('i', n) }, folderIcon(n)),
  );
  const root = h('div', { id: 'newFolderModal', class: 'nf-bg', hidden: '' }, [
    h('div', { class: 'nf-card', role: 'dialog', 'aria-labelledby': 'nfTitle' }, [
      h('h2', { id: 'nfTitle', text: 'New folder' }),
      h('div', { class: 'nf-name-row' }, [
        h('span', { id: 'nfBadge', class: 'nf-badge' }),
        h('input', { id: 'nfName', type: 'text', placeholder: 'Name this folder', maxlength: 32, autocomplete: 'off', spellcheck: 'false' }),
      ]),
      h('div', { class: 'nf-label', text: 'Colour' }),
      h('div', { id: 'nfSwatches', class: 'nf-grid' }, swatches),
      h('div', { class: 'nf-label', text: 'Icon' }),
      h('div', { id: 'nfIcons', class: 'nf-grid' }, icons),
      h('div', { class: 'modal-actions' }, [
        h('button', { id: 'nfCancel', type: 'button', class: 'btn-small', text: 'Cancel', onclick: () => close(null) }),
        h('button', { id: 'nfConfirm', type: 'button', class: 'btn-small primary', text: 'Create', onclick: confirm }),
      ]),
    ]),
  ]);
  root.addEventListener('click', (ev) => {
    if (ev.target === root) close(null);
  });
  document.body.append(root);
  const name = $('nfName');
  name.addEventListener('input', paintConfirm);
  name.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter' && !ev.isComposing && !$('nfConfirm').disabled) confirm();
  });
  root.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape') close(null);
  });
}

function paint() {
  for (const el of document.querySelectorAll('#nfSwatches .nf-swatch')) el.classList.toggle('selected', Number(el.dataset.c) === modal.c);
  for (const el of document.querySelectorAll('#nfIcons .nf-icon')) el.classList.toggle('selected', Number(el.dataset.i) === modal.i);
  const badge = $('nfBadge');
  badge.style.background = FOLDER_COLOURS[modal.c];
  badge.replaceChildren(folderIcon(modal.i, 22));
}

function paintConfirm() {
  $('nfConfirm').disabled = !$('nfName').value.trim();
}

function choose(which, n) {
  modal[which] = n;
  paint();
}

function close(result) {
  $('newFolderModal').hidden = true;
  const settle = modal.settle;
  modal.settle = null;
  settle?.(result);
}

function confirm() {
  const name = $('nfName').value.trim();
  if (!name) return;
  const look = { c: modal.c, i: modal.i };
  if (modal.editing) {
    // A folder deleted while the modal was open is not brought back.
    if (!folderById(state.folders, modal.editing)) return close(null);
    renameFolderTo(modal.editing, name, look);
    return close(folderById(state.folders, modal.editing));
  }
  const folder = createFolder(name, look);
  setActiveFolder(folder.id);
  close(folder);
}

// Opens the modal for a new folder (no id) or for the folder with this id.
export function openFolderModal(folderId = null) {
  if (!$('newFolderModal')) build();
  modal.settle?.(null);
  const folder = folderId ? folderById(state.folders, folderId) : null;
  Object.assign(modal, { c: lookIndex(folder?.c), i: lookIndex(folder?.i), editing: folder ? folder.id : null });
  $('nfName').value = folder ? folder.name : '';
  $('nfTitle').textContent = folder ? 'Edit folder' : 'New folder';
  $('nfConfirm').textContent = folder ? 'Save' : 'Create';
  paint();
  paintConfirm();
  $('newFolderModal').hidden = false;
  $('nfName').focus();
  return new Promise((resolve) => (modal.settle = resolve));
}
