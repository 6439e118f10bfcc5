// The thread pane: the open conversation's head, bubbles and status marks, and its menus.
import { state } from '../core/state.js';
import { $, h } from '../core/dom.js';
import { copyText } from '../core/clipboard.js';
import { anchorOf, bindLongPress, openPopupMenu } from '../core/menu.js';
import { registerView } from '../core/redraw.js';
import { shortNpub } from '../models/names.js';
import { closeThread, deleteMessage, loadOlder } from '../actions/inbox.js';
import { callRowsWith, startCall } from '../actions/calls.js';
import { threadItems } from '../models/call-rows.js';
import { renderCallRow } from './call-row.js';
import { avatarFor, labelFor } from './labels.js';
import { UNSEND_NOTE, openChatMenu } from './chat-menu.js';
import { openPeerDialog } from './peer-dialog.js';
import { failedActions, onFailedAction } from './failed-actions.js';
import { scrollAfter, scrollBefore, setupThreadScroll } from './thread-scroll.js';
import { renderFileBody, renderUploads } from './file-bubble.js';
import { isFileRecord } from '../models/files.js';
import { uploads } from '../actions/files.js';

function drawThread() {
  const column = $('thread');
  const head = $('threadHead');
  const compose = $('compose');
  const placeholder = $('threadPlaceholder');
  if (!column) return;
  const pk = state.selected;
  $('app')?.classList.toggle('show-thread', Boolean(pk));
  if (!pk) {
    column.replaceChildren();
    shownRecords = new Map();
    head.hidden = true;
    compose.hidden = true;
    column.hidden = true;
    placeholder.hidden = false;
    return;
  }
  const label = labelFor(pk);
  $('threadName').textContent = label;
  $('threadSub').textContent = shortNpub(pk);
  $('headAvatar').replaceChildren(avatarFor(pk, label));
  head.hidden = false;
  compose.hidden = false;
  column.hidden = false;
  placeholder.hidden = true;

  const thread = state.threads.get(pk);
  const messages = thread?.messages || [];
  const calls = callRowsWith(pk);
  if (!messages.length && !calls.length && ![...uploads.values()].some((u) => u.peerPkHex === pk)) {
    column.replaceChildren(h('div', { class: 'thread-empty', text: 'No messages yet. Say hi.' }));
    return;
  }
  const before = scrollBefore(column, pk);
  const frag = document.createDocumentFragment();
  // A long conversation opens on its newest page; earlier pages are read on request.
  if (thread?.loaded && thread.complete === false) {
    frag.append(h('button', { type: 'button', class: 'thread-older', text: 'Earlier messages', onclick: () => loadOlder(pk) }));
  }
  shownRecords = new Map();
  for (const item of calls.length ? threadItems(messages, calls) : messages.map((record) => ({ kind: 'message', record }))) {
    const r = item.record;
    if (item.kind === 'call') {
      frag.append(renderCallRow(r, fmtClock(r.at)));
      continue;
    }
    shownRecords.set(r.id, r);
    frag.append(renderBubble(r));
  }
  frag.append(...renderUploads(pk));
  column.replaceChildren(frag);
  scrollAfter(column, pk, messages, before);
}

// The records behind the bubbles on screen, by id, for the bubbles' shared listeners.
let shownRecords = new Map();

// Short own messages keep text, time and mark on one line; everything else stacks.
export function bubbleLayout(m) {
  if (isFileRecord(m)) return 'stacked';
  const text = String(m.text ?? '');
  return m.direction === 'out' && text.length < 28 && !/[\r\n]/.test(text) ? 'inline' : 'stacked';
}

export function renderBubble(m) {
  const out = m.direction === 'out';
  const layout = bubbleLayout(m);
  const meta = h('span', { class: 'msg-meta' }, fmtClock(m.createdAt));
  if (out) {
    const g = statusGlyph(m);
    meta.append(h('span', { class: `glyph ${g.cls}`, title: g.title, text: g.glyph }));
  }
  const file = isFileRecord(m);
  return h('div', { class: `msg ${out ? 'me' : 'them'} ${layout}${file ? ' file' : ''}`, 'data-id': m.id }, [
    file ? renderFileBody(m) : h('span', { class: 'msg-text', text: String(m.text ?? '') }),
    meta,
    m.status === 'failed' ? failedActions() : null,
  ]);
}

const pad2 = (n) => String(n).padStart(2, '0');

export function fmtClock(sec) {
  const n = Number(sec);
  const d = new Date((Number.isFinite(n) ? n : 0) * 1000);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

export function statusGlyph(m) {
  if (m.status === 'failed') return { glyph: '!', cls: 'failed', title: 'send failed' };
  if (m.status === 'sending') return { glyph: '⧗', cls: 'sending', title: 'sending' };
  return { glyph: '✓', cls: 'sent', title: 'sent' };
}

function bubbleElement(id) {
  for (const el of document.querySelectorAll('#thread .msg')) if (el.dataset.id === id) return el;
  return null;
}

function openMessageMenu(m) {
  const el = bubbleElement(m.id);
  const at = el ? anchorOf(el) : { clientX: 80, clientY: 120 };
  return openPopupMenu(at, [
    {
      label: 'Copy',
      onPick: () => copyText(String(m.text ?? '')),
    },
    { sep: true },
    {
      label: 'Delete locally',
      danger: true,
      onPick: () => {
        if (window.confirm('Delete this message from this device?\n\n' + UNSEND_NOTE)) deleteMessage(m.id);
      },
    },
  ]);
}

// The move menu from the thread menu opens where its row was clicked.
let lastPointer = null;

function openThreadMenu() {
  const pk = state.selected;
  if (!pk) return;
  const r = $('headMoreBtn').getBoundingClientRect();
  openChatMenu({ clientX: r.right, clientY: r.bottom + 6 }, pk, {
    moveAt: () => lastPointer,
    first: [{ label: 'View profile', onPick: () => openPeerDialog(pk) }],
  });
}

export function setupThreadPane() {
  registerView('thread', drawThread);
  const column = $('thread');
  setupThreadScroll(column);
  const recordOf = (ev) => shownRecords.get(ev.target?.closest?.('.msg')?.dataset.id);
  column.addEventListener('click', (ev) => onFailedAction(ev, recordOf(ev)));
  column.addEventListener('contextmenu', (ev) => {
    const m = recordOf(ev);
    if (!m) return;
    ev.preventDefault();
    openMessageMenu(m);
  });
  bindLongPress(column, (ev) => {
    const m = recordOf(ev);
    if (m) openMessageMenu(m);
  });
  document.addEventListener('click', (ev) => (lastPointer = { clientX: ev.clientX, clientY: ev.clientY }), true);
  $('backBtn').addEventListener('click', closeThread);
  $('headTap').addEventListener('click', () => state.selected && openPeerDialog(state.selected));
  $('headCallBtn').addEventListener('click', () => state.selected && startCall(state.selected, false));
  $('headVideoBtn').addEventListener('click', () => state.selected && startCall(state.selected, true));
  $('headMoreBtn').addEventListener('click', openThreadMenu);
}
