// The conversation list: rows drawn from the state, filters, and the gestures on its rows.
import { state } from '../core/state.js';
import { $, h } from '../core/dom.js';
import { anchorOf, bindLongPress } from '../core/menu.js';
import { drawNextFrame, subscribe } from '../core/redraw.js';
import { listItems } from '../models/conversations.js';
import { folderOf } from '../models/folders.js';
import { REQUESTS_FOLDER, folderWithRequests } from '../models/requests.js';
import { selectThread } from '../actions/inbox.js';
import { openNameLookup, startChatWithPhoneHit } from '../actions/contacts.js';
import { renderHandle } from '../models/names.js';
import { avatarFor, contactFor, labelFor } from './labels.js';
import { openChatMenu } from './chat-menu.js';
import { missedRings } from '../actions/calls.js';
import { isRoomKey, othersIn } from '../models/groups.js';
import { previewText } from '../models/message-lines.js';
import { roomAvatar, roomAvatarKey } from './room-avatar.js';
import { messageResultRows } from './search-results.js';

const PREVIEW_LEN = 60;

const previews = new WeakMap();

function preview(m, pk) {
  if (!m) return 'No messages yet';
  // A group's inbound line names its sender, whose label can change: not kept.
  if (isRoomKey(pk) && m.direction === 'in') return previewText(m, { group: true, senderLabel: listLabel(m.senderPkHex), max: PREVIEW_LEN });
  let line = previews.get(m);
  if (line === undefined) {
    line = previewText(m, { max: PREVIEW_LEN });
    previews.set(m, line);
  }
  return line;
}

// Labels worked out once per contact list, set of phone matches and set of peers' profiles (all
// are replaced, never changed in place): a key without a contact is shown in its npub form, whose
// encoding would otherwise be paid for every such row at every redraw of a catch-up.
let labels = { contacts: null, phones: null, profiles: null, byPk: new Map() };
function listLabel(pk) {
  const { contacts, phoneLookupMatches: phones, profiles, rooms } = state;
  if (labels.contacts !== contacts || labels.phones !== phones || labels.profiles !== profiles || labels.rooms !== rooms) {
    labels = { contacts, phones, profiles, rooms, byPk: new Map() };
  }
  let label = labels.byPk.get(pk);
  if (label === undefined) labels.byPk.set(pk, (label = labelFor(pk)));
  return label;
}

// The items the list shows for the search text, in the active folder.
export function shownItems(query) {
  return listItems({
    threads: state.threads,
    contacts: state.contacts,
    readState: state.readState,
    query,
    activeFolder: state.activeFolder,
    labelFor: listLabel,
    folderOf: folderWithRequests(state.requests, (pk) => folderOf(state.folders, state.chatFolders, pk)),
    missed: missedRings(),
    othersOf: (pk) => (isRoomKey(pk) ? othersIn(state.rooms?.[pk], state.session?.pkHex).map(listLabel) : []),
  });
}

// Rows made in one pass: the first draw of hundreds of conversations is spread over frames, the
// top of the list first, so that no frame holds the page for long. A pass makes new rows for up to
// NEW_ROWS_MS (at least NEW_ROWS_MIN of them), so a quick machine draws two hundred in a frame or
// two and a slow one still in short slices.
const NEW_ROWS_MIN = 15;
const NEW_ROWS_MS = 8;

function drawList() {
  const list = $('contactsList');
  if (!list) return;
  forgetRowsOfOthers();
  const query = ($('search')?.value || '').trim().toLowerCase();
  const { items, shown } = shownItems(query);
  const hits = (state.phoneLookupMatches || []).filter((m) => m.pkHex && !shown.has(m.pkHex) && !contactFor(m.pkHex));
  const lookup = query && state.nameLookup?.query.toLowerCase() === query ? state.nameLookup : null;
  const found = lookup?.pkHex && !shown.has(lookup.pkHex) ? lookup : null;
  // Messages found by their words come after the conversations found by name.
  const messageRows = query ? messageResultRows() : [];

  if (!items.length && !hits.length && !found && !messageRows.length) {
    let text = 'No conversations yet.\nPress + to add one.';
    if (query) text = lookup ? lookupText(lookup) : 'No matches.\nPress Enter to look the name up.';
    else if (state.activeFolder === REQUESTS_FOLDER) text = 'No message requests.';
    else if (state.activeFolder !== null) text = 'No conversations in this folder.\nLong-press a chat to move it here.';
    list.replaceChildren(h('div', { class: 'list-empty', text }));
    return;
  }
  const rows = [];
  let made = 0;
  const started = performance.now();
  for (const item of items) {
    if (!rowCache.has(item.pk) && made++ >= NEW_ROWS_MIN && performance.now() - started >= NEW_ROWS_MS) {
      drawNextFrame(drawList); // the rest in the next frame
      break;
    }
    rows.push(contactRow(item));
  }
  if (!hits.length && !found && !messageRows.length && onlyHides(list, rows)) return;
  const wanted = [];
  if (hits.length || found) {
    wanted.push(h('div', { class: 'list-heading', text: 'Found on Kestro' }));
    if (found) wanted.push(nameHitRow(found));
    for (const hit of hits) wanted.push(phoneHitRow(hit));
  }
  for (const el of rows) {
    if (el.hidden) el.hidden = false;
    wanted.push(el);
  }
  wanted.push(...messageRows);
  placeChildren(list, wanted);
}

// Makes `wanted` the list's children, moving only the elements that changed place: a message that
// brings one conversation to the top moves one row, and the engine lays out little more than it.
function placeChildren(list, wanted) {
  const keep = new Set(wanted);
  for (const child of [...list.children]) if (!keep.has(child)) child.remove();
  let cursor = list.firstElementChild;
  for (const el of wanted) {
    if (el === cursor) cursor = cursor.nextElementSibling;
    else list.insertBefore(el, cursor);
  }
}

// The list is drawn from state on every change, but drawn smartly: a row whose content is
// unchanged keeps its element, and when the new rows are the current ones in the same order
// with some left out (typing in the search field), the others are only hidden.
let rowCache = new Map();
let rowsOf = null;

// Rows kept for one identity are never shown to the next.
function forgetRowsOfOthers() {
  const me = state.session?.pkHex ?? null;
  if (rowsOf !== me) rowCache = new Map();
  rowsOf = me;
}

function onlyHides(list, rows) {
  const wanted = new Set(rows);
  let i = 0;
  for (const child of list.children) {
    if (child === rows[i]) i++;
    else if (wanted.has(child) || !child.classList.contains('contact') || child.classList.contains('phone-hit')) return false;
  }
  if (i !== rows.length) return false;
  for (const child of list.children) {
    const hide = !wanted.has(child);
    if (child.hidden !== hide) child.hidden = hide;
  }
  return true;
}

// A row whose content changed is updated in place: during a catch-up dozens of rows change at
// every redraw, and new elements would each be styled and laid out afresh.
function contactRow({ pk, label, last, unread }) {
  const active = pk === state.selected;
  const sub = preview(last, pk);
  const group = isRoomKey(pk);
  const key = `${active ? 1 : 0}|${unread}|${label}|${sub}${group ? '|' + roomAvatarKey(pk) : ''}`;
  const cached = rowCache.get(pk);
  if (cached && cached.key === key) return cached.el;
  const row = cached ?? newRow(pk);
  row.key = key;
  row.el.className = `contact${active ? ' active' : ''}${unread > 0 ? ' unread' : ''}`;
  if (group) {
    row.avatar.classList.add('group');
    row.avatar.replaceChildren(roomAvatar(pk));
  }
  if (row.label !== label) {
    row.label = label;
    if (!group) row.avatar.textContent = avatarFor(pk, label).textContent;
    row.name.textContent = label;
  }
  if (row.sub.textContent !== sub) row.sub.textContent = sub;
  if (unread > 0) {
    row.badge.textContent = String(unread);
    if (row.badge.parentNode !== row.el) row.el.append(row.badge);
  } else row.badge.remove();
  rowCache.set(pk, row);
  return row.el;
}

function newRow(pk) {
  const row = {
    key: null,
    label: null,
    avatar: h('div', { class: 'avatar' }),
    name: h('div', { class: 'contact-name' }),
    sub: h('div', { class: 'contact-sub' }),
    badge: h('span', { class: 'badge' }),
  };
  row.el = h('div', { class: 'contact', 'data-pk': pk, role: 'button' }, [row.avatar, h('div', { class: 'contact-main' }, [row.name, row.sub])]);
  return row;
}

// What the list says while a typed name is looked up, and when nobody goes by it.
function lookupText(lookup) {
  if (lookup.pending) return `Looking up "${lookup.query}"…`;
  if (/no on-chain registration|no np record/.test(lookup.err || '')) return `Nobody goes by "${lookup.query}".`;
  return `Couldn't look "${lookup.query}" up. Check your connection and try again.`;
}

function foundRow(pkHex, label, sub, extraClass) {
  return h('div', { class: `contact phone-hit ${extraClass}`, 'data-pk': pkHex, role: 'button' }, [
    h('div', { class: 'avatar' }, avatarFor(pkHex, label)),
    h('div', { class: 'contact-main' }, [h('div', { class: 'contact-name', text: label }), h('div', { class: 'contact-sub', text: sub })]),
    h('span', { class: 'badge', text: '+' }),
  ]);
}

const phoneHitRow = (hit) => foundRow(hit.pkHex, labelFor(hit.pkHex), `${hit.phone} · click to start a chat`, 'by-phone');

const nameHitRow = (hit) => foundRow(hit.pkHex, renderHandle(hit.name), 'Click or press Enter to start a chat', 'by-name');

// Lays out one sample row, unseen, while the sign-in screen waits: the first rows drawn after
// signing in would otherwise also pay for loading the list's fonts and styles, tens of
// milliseconds in one frame.
function warmRows() {
  const list = $('contactsList');
  if (!list || list.firstElementChild || state.ready) return;
  const row = newRow('');
  row.avatar.textContent = 'KS';
  row.name.textContent = 'npub1kestro…sample';
  row.sub.textContent = 'You: sample';
  row.badge.textContent = '12';
  row.el.classList.add('unread');
  row.el.append(row.badge);
  row.el.style.visibility = 'hidden';
  list.append(row.el);
  void row.el.offsetHeight;
  row.el.remove();
}

// One set of listeners for all rows of the list.
export function setupList() {
  subscribe(['threads', 'read', 'selected', 'contacts', 'profiles', 'search', 'requests', 'folders', 'rooms', 'calls'], drawList);
  if (typeof requestIdleCallback === 'function') requestIdleCallback(warmRows, { timeout: 2000 });
  else setTimeout(warmRows, 500);
  const list = $('contactsList');
  const rowOf = (ev) => ev.target?.closest?.('.contact');
  list.addEventListener('click', (ev) => {
    const row = rowOf(ev);
    if (!row) return;
    if (row.classList.contains('by-name')) openNameLookup();
    else if (row.classList.contains('phone-hit')) startChatWithPhoneHit(row.dataset.pk);
    else selectThread(row.dataset.pk);
  });
  list.addEventListener('contextmenu', (ev) => {
    const row = rowOf(ev);
    if (row && !row.classList.contains('phone-hit')) openChatMenu(ev, row.dataset.pk);
  });
  bindLongPress(list, (ev) => {
    const row = rowOf(ev);
    if (row && row.isConnected && !row.classList.contains('phone-hit')) openChatMenu(anchorOf(row), row.dataset.pk);
  });
}
