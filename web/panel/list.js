// The conversation list: inbox refresh, rows, filters and the per-chat menu.
import { state } from './state.js';
import { $, h, nowSeconds } from './dom.js';
import { bridge, call } from './bridge.js';
import { avatarFor, contactFor, groupByPeer, labelFor, lastMessage, unreadCount } from './threads.js';
import { folderOf, openMoveMenu } from './folders.js';
import { anchorOf, bindLongPress, openPopupMenu } from './menu.js';
import { deleteThreadLocal, renderThread, selectThread } from './thread.js';

export async function refreshInbox() {
  if (!bridge() || !state.ready) return;
  const res = await call('inbox');
  if (!state.ready) return;
  if (!res.ok) return renderContacts();
  state.messages = Array.isArray(res.messages) ? res.messages : [];
  state.readState = res.readState && typeof res.readState === 'object' ? res.readState : {};
  state.threads = groupByPeer(state.messages);
  renderContacts();
  if (state.selected) renderThread();
}

// Reloads the contacts; `draw` false leaves the redraw to the caller (sign-in draws once, with
// the inbox, instead of drawing a contacts-only list first).
export async function refreshContacts({ draw = true } = {}) {
  if (!bridge()) return;
  const res = await call('contactsList');
  if (!res.ok) return;
  state.contacts = Array.isArray(res.contacts) ? res.contacts : [];
  if (draw) renderContacts();
}

const PREVIEW_LEN = 60;

const previews = new WeakMap();

function preview(m) {
  if (!m) return 'No messages yet';
  let line = previews.get(m);
  if (line === undefined) {
    line = (m.direction === 'out' ? 'You: ' : '') + String(m.text ?? '').replace(/\s+/g, ' ').slice(0, PREVIEW_LEN);
    previews.set(m, line);
  }
  return line;
}

function matches(query, label, pkHex) {
  return !query || label.toLowerCase().includes(query) || String(pkHex).includes(query);
}

// The items the list shows, newest conversation first; contacts without messages last.
export function listItems(query) {
  const items = [];
  const shown = new Set();
  for (const [pk, thread] of state.threads) {
    const label = labelFor(pk);
    if (!matches(query, label, pk) || folderOf(pk) !== state.activeFolder) continue;
    const last = lastMessage(thread);
    items.push({ pk, label, last, unread: unreadCount(thread, state.readState[pk]) });
    shown.add(pk);
  }
  for (const c of state.contacts) {
    const pk = c?.pkHex;
    if (!pk || shown.has(pk) || state.threads.has(pk)) continue;
    const label = labelFor(pk);
    if (!matches(query, label, pk) || folderOf(pk) !== state.activeFolder) continue;
    items.push({ pk, label, last: null, unread: 0 });
    shown.add(pk);
  }
  const at = (it) => Number(it.last?.createdAt) || 0;
  items.sort((a, b) => at(b) - at(a));
  return { items, shown };
}

export function renderContacts() {
  const list = $('contactsList');
  if (!list) return;
  const query = ($('search')?.value || '').trim().toLowerCase();
  const { items, shown } = listItems(query);
  const hits = (state.phoneLookupMatches || []).filter((m) => m.pkHex && !shown.has(m.pkHex) && !contactFor(m.pkHex));

  if (!items.length && !hits.length) {
    let text = 'No conversations yet.\nPress + to add one.';
    if (query) text = 'No matches';
    else if (state.activeFolder !== null) text = 'No conversations in this folder.\nLong-press a chat to move it here.';
    list.replaceChildren(h('div', { class: 'list-empty', text }));
    return;
  }
  const rows = items.map(contactRow);
  if (!hits.length && onlyHides(list, rows)) return;
  const frag = document.createDocumentFragment();
  if (hits.length) {
    frag.append(h('div', { class: 'list-heading', text: 'Found on Kestro' }));
    for (const hit of hits) frag.append(phoneHitRow(hit));
  }
  for (const el of rows) {
    el.hidden = false;
    frag.append(el);
  }
  list.replaceChildren(frag);
}

// The list is drawn from state on every change, but drawn smartly: a row whose content is
// unchanged keeps its element, and when the new rows are the current ones in the same order
// with some left out (typing in the search field), the others are only hidden.
let rowCache = new Map();

export function forgetRows() {
  rowCache = new Map();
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

function contactRow({ pk, label, last, unread }) {
  const active = pk === state.selected;
  const sub = preview(last);
  const key = `${active ? 1 : 0}|${unread}|${label}|${sub}`;
  const cached = rowCache.get(pk);
  if (cached && cached.key === key) return cached.el;
  let cls = 'contact';
  if (active) cls += ' active';
  if (unread > 0) cls += ' unread';
  const el = h('div', { class: cls, 'data-pk': pk, role: 'button' }, [
    h('div', { class: 'avatar' }, avatarFor(pk, label)),
    h('div', { class: 'contact-main' }, [
      h('div', { class: 'contact-name', text: label }),
      h('div', { class: 'contact-sub', text: sub }),
    ]),
    unread > 0 ? h('span', { class: 'badge', text: String(unread) }) : null,
  ]);
  rowCache.set(pk, { key, el });
  return el;
}

function phoneHitRow(hit) {
  const label = labelFor(hit.pkHex);
  return h('div', { class: 'contact phone-hit', 'data-pk': hit.pkHex, role: 'button' }, [
    h('div', { class: 'avatar' }, avatarFor(hit.pkHex, label)),
    h('div', { class: 'contact-main' }, [
      h('div', { class: 'contact-name', text: label }),
      h('div', { class: 'contact-sub', text: `${hit.phone} · tap to start chat` }),
    ]),
    h('span', { class: 'badge', text: '+' }),
  ]);
}

async function startChatWithPhoneHit(pkHex) {
  const hit = state.phoneLookupMatches.find((m) => m.pkHex === pkHex);
  if (!hit) return;
  const res = await call('contactsAdd', { name: hit.pkHex, nickname: hit.phone });
  if (!res.ok) return;
  const listed = await call('contactsList');
  if (listed.ok) state.contacts = Array.isArray(listed.contacts) ? listed.contacts : [];
  selectThread(hit.pkHex);
}

// One set of listeners for all rows of the list.
export function setupContactsList() {
  const list = $('contactsList');
  const rowOf = (ev) => ev.target?.closest?.('.contact');
  list.addEventListener('click', (ev) => {
    const row = rowOf(ev);
    if (!row) return;
    if (row.classList.contains('phone-hit')) startChatWithPhoneHit(row.dataset.pk);
    else selectThread(row.dataset.pk);
  });
  list.addEventListener('contextmenu', (ev) => {
    const row = rowOf(ev);
    if (row && !row.classList.contains('phone-hit')) openChatRowMenu(ev, row.dataset.pk);
  });
  bindLongPress(list, (ev) => {
    const row = rowOf(ev);
    if (row && row.isConnected && !row.classList.contains('phone-hit')) openChatRowMenu(anchorOf(row), row.dataset.pk);
  });
}

// Marks a chat read up to its last message, or up to now when it has none.
export async function markChatRead(pkHex) {
  const last = lastMessage(state.threads.get(pkHex));
  const upTo = last ? Number(last.createdAt) || 0 : nowSeconds();
  const res = await call('markThreadRead', { peerPkHex: pkHex, upToCreatedAt: upTo });
  if (res.ok) await refreshInbox();
}

export function openChatRowMenu(ev, pkHex) {
  return openPopupMenu(ev, [
    { label: 'Move to folder…', onPick: () => openMoveMenu(ev, pkHex) },
    { label: 'Mark as read', onPick: () => markChatRead(pkHex) },
    { sep: true },
    { label: 'Delete chat locally', danger: true, onPick: () => deleteThreadLocal(pkHex) },
  ]);
}
