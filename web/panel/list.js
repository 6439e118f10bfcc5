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
  if (!res.ok || !state.ready) return;
  state.messages = Array.isArray(res.messages) ? res.messages : [];
  state.readState = res.readState && typeof res.readState === 'object' ? res.readState : {};
  state.threads = groupByPeer(state.messages);
  renderContacts();
  if (state.selected) renderThread();
}

export async function refreshContacts() {
  if (!bridge()) return;
  const res = await call('contactsList');
  if (!res.ok) return;
  state.contacts = Array.isArray(res.contacts) ? res.contacts : [];
  renderContacts();
}

const PREVIEW_LEN = 60;

function preview(m) {
  if (!m) return 'No messages yet';
  const text = String(m.text ?? '').replace(/\s+/g, ' ').slice(0, PREVIEW_LEN);
  return (m.direction === 'out' ? 'You: ' : '') + text;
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

  const frag = document.createDocumentFragment();
  if (!items.length && !hits.length) {
    let text = 'No conversations yet.\nPress + to add one.';
    if (query) text = 'No matches';
    else if (state.activeFolder !== null) text = 'No conversations in this folder.\nLong-press a chat to move it here.';
    frag.append(h('div', { class: 'list-empty', text }));
    list.replaceChildren(frag);
    return;
  }
  if (hits.length) {
    frag.append(h('div', { class: 'list-heading', text: 'Found on Kestro' }));
    for (const hit of hits) frag.append(phoneHitRow(hit));
  }
  for (const it of items) frag.append(contactRow(it));
  list.replaceChildren(frag);
}

function contactRow({ pk, label, last, unread }) {
  let cls = 'contact';
  if (pk === state.selected) cls += ' active';
  if (unread > 0) cls += ' unread';
  const row = h('div', { class: cls, 'data-pk': pk, role: 'button' }, [
    h('div', { class: 'avatar' }, avatarFor(pk, label)),
    h('div', { class: 'contact-main' }, [
      h('div', { class: 'contact-name', text: label }),
      h('div', { class: 'contact-sub', text: preview(last) }),
    ]),
    unread > 0 ? h('span', { class: 'badge', text: String(unread) }) : null,
  ]);
  row.addEventListener('click', () => selectThread(pk));
  row.addEventListener('contextmenu', (ev) => openChatRowMenu(ev, pk));
  bindLongPress(row, () => openChatRowMenu(anchorOf(row), pk));
  return row;
}

function phoneHitRow(hit) {
  const label = labelFor(hit.pkHex);
  const row = h('div', { class: 'contact phone-hit', 'data-pk': hit.pkHex, role: 'button' }, [
    h('div', { class: 'avatar' }, avatarFor(hit.pkHex, label)),
    h('div', { class: 'contact-main' }, [
      h('div', { class: 'contact-name', text: label }),
      h('div', { class: 'contact-sub', text: `${hit.phone} · tap to start chat` }),
    ]),
    h('span', { class: 'badge', text: '+' }),
  ]);
  row.addEventListener('click', async () => {
    const res = await call('contactsAdd', { name: hit.pkHex, nickname: hit.phone });
    if (!res.ok) return;
    const listed = await call('contactsList');
    if (listed.ok) state.contacts = Array.isArray(listed.contacts) ? listed.contacts : [];
    selectThread(hit.pkHex);
  });
  return row;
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
