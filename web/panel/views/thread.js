// The thread pane: the open conversation's head, bubbles and status marks, replies' quoted lines,
// reaction counts, and its menus.
import { state } from '../core/state.js';
import { $, h } from '../core/dom.js';
import { copyText } from '../core/clipboard.js';
import { anchorOf, bindLongPress, openPopupMenu } from '../core/menu.js';
import { subscribe } from '../core/redraw.js';
import { shortNpub } from '../models/names.js';
import { closeThread, deleteForEveryone, deleteMessage, loadOlder } from '../actions/inbox.js';
import { callRowsWith, startCall } from '../actions/calls.js';
import { threadItems } from '../models/call-rows.js';
import { renderCallRow } from './call-row.js';
import { avatarFor, labelFor } from './labels.js';
import { UNSEND_NOTE, openChatMenu } from './chat-menu.js';
import { openPeerDialog } from './peer-dialog.js';
import { failedActions, onFailedAction } from './failed-actions.js';
import { scrollAfter, scrollBefore, setupThreadScroll } from './thread-scroll.js';
import { isRoomKey } from '../models/groups.js';
import { DELETED_LINE, REACTIONS, isReaction, quoteLine, quotedRecord, reactionsByTarget } from '../models/message-lines.js';
import { startRoomCall } from '../actions/groups.js';
import { reactTo, replyWith } from '../actions/replies.js';
import { openRoomDialog } from './room-dialog.js';
import { roomAvatar } from './room-avatar.js';
import { renderFileBody, renderUploads } from './file-bubble.js';
import { isFileRecord } from '../models/files.js';
import { expiryMark, renderTimerNotice, timerMenuItem } from './disappearing.js';
import { takeFocus } from '../actions/search.js';

// The key under a person's name; a name that is the short key already is not said twice.
function keyLine(pk, label) {
  const key = shortNpub(pk);
  if (label !== key) return key;
  return state.requests.has(pk) ? 'Message request' : '';
}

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
  const room = isRoomKey(pk) ? state.rooms[pk] ?? null : null;
  $('threadName').textContent = label;
  $('threadSub').textContent = room ? `${room.members.length} members` : isRoomKey(pk) ? 'Group' : keyLine(pk, label);
  $('headAvatar').replaceChildren(isRoomKey(pk) ? roomAvatar(pk) : avatarFor(pk, label));
  $('headAvatar').classList.toggle('group', isRoomKey(pk));
  // Group calls are audio only.
  $('headVideoBtn').hidden = isRoomKey(pk);
  head.hidden = false;
  compose.hidden = false;
  column.hidden = false;
  placeholder.hidden = true;

  const thread = state.threads.get(pk);
  const messages = thread?.messages || [];
  const calls = callRowsWith(pk);
  if (!messages.length && !calls.length && ![...state.uploads.values()].some((u) => u.peerPkHex === pk)) {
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
  // Reactions show as counts under their messages, not as bubbles of their own.
  const bubbles = messages.filter((m) => !isReaction(m));
  const reactions = reactionsByTarget(messages, state.session?.pkHex);
  const context = { group: isRoomKey(pk), messages: bubbles, reactions };
  for (const item of calls.length ? threadItems(bubbles, calls) : bubbles.map((record) => ({ kind: 'message', record }))) {
    const r = item.record;
    if (item.kind === 'call') {
      frag.append(renderCallRow(r, fmtClock(r.at)));
      continue;
    }
    if (Number.isSafeInteger(r.timer)) {
      frag.append(renderTimerNotice(r));
      continue;
    }
    shownRecords.set(r.id, r);
    frag.append(renderBubble(r, context));
  }
  frag.append(...renderUploads(pk));
  column.replaceChildren(frag);
  scrollAfter(column, pk, messages, before);
  // A search result opened: its message is shown.
  const focus = takeFocus(pk);
  if (focus) flash(bubbleElement(focus));
  else if (flashing && performance.now() < flashing.until) bubbleElement(flashing.id)?.classList.add('flash');
}

// The records behind the bubbles on screen, by id, for the bubbles' shared listeners.
let shownRecords = new Map();

// Short own messages keep text, time and mark on one line; everything else stacks.
export function bubbleLayout(m) {
  if (isFileRecord(m)) return 'stacked';
  const text = String(m.text ?? '');
  return m.direction === 'out' && text.length < 28 && !/[\r\n]/.test(text) ? 'inline' : 'stacked';
}

// `context`: whether the conversation is a group (inbound bubbles name their sender), its loaded
// messages (for the lines replies quote) and the reactions by rumor id.
export function renderBubble(m, { group = false, messages = [], reactions = new Map() } = {}) {
  const out = m.direction === 'out';
  const answered = m.replyTo ? quotedRecord(messages, m.replyTo) : null;
  const counts = m.rumorId ? reactions.get(m.rumorId) : null;
  const layout = m.replyTo || counts ? 'stacked' : bubbleLayout(m);
  const meta = h('span', { class: 'msg-meta' }, [expiryMark(m), fmtClock(m.createdAt)]);
  if (out) {
    const g = statusGlyph(m);
    meta.append(h('span', { class: `glyph ${g.cls}`, title: g.title, text: g.glyph }));
  }
  const file = !m.deleted && isFileRecord(m);
  const failed = m.status === 'failed';
  return h('div', { class: `msg ${out ? 'me' : 'them'} ${layout}${file ? ' file' : ''}${failed ? ' failed' : ''}`, 'data-id': m.id }, [
    group && !out ? h('div', { class: 'msg-sender', text: labelFor(m.senderPkHex) }) : null,
    m.replyTo ? renderQuote(m.replyTo, answered) : null,
    m.deleted
      ? h('span', { class: 'msg-text msg-deleted', text: DELETED_LINE })
      : file
        ? renderFileBody(m)
        : h('span', { class: 'msg-text', text: String(m.text ?? '') }),
    meta,
    counts ? renderReactions(counts) : null,
    failed && typeof m.why === 'string' && m.why ? h('div', { class: 'msg-failed-why', text: 'Not sent: ' + m.why }) : null,
    failed ? failedActions() : null,
  ]);
}

// The line a reply quotes: who wrote it and what, or a note when that message is not loaded.
function renderQuote(rumorId, answered) {
  if (!answered) return h('div', { class: 'msg-quote missing', 'data-quote': rumorId, text: 'Message not loaded' });
  const who = answered.direction === 'out' ? 'You' : labelFor(answered.senderPkHex);
  return h('div', { class: 'msg-quote', 'data-quote': rumorId, title: 'Show the message' }, [
    h('div', { class: 'msg-quote-who', text: who }),
    h('div', { class: 'msg-quote-text', text: quoteLine(answered) }),
  ]);
}

function renderReactions(counts) {
  return h(
    'div',
    { class: 'msg-reactions' },
    counts.map((c) => h('span', { class: 'msg-reaction' + (c.mine ? ' mine' : ''), text: c.count > 1 ? `${c.emoji} ${c.count}` : c.emoji })),
  );
}

// Scrolls to the message a quote names and marks it for a moment.
function showQuoted(rumorId) {
  const answered = quotedRecord([...shownRecords.values()], rumorId);
  flash(answered && bubbleElement(answered.id));
}

// Scrolls a bubble into the middle of the thread and marks it for a moment (a redraw meanwhile
// marks it again).
const FLASH_MS = 1200;
let flashing = null;
function flash(el) {
  if (!el) return;
  el.scrollIntoView({ block: 'center' });
  el.classList.add('flash');
  flashing = { id: el.dataset.id, until: performance.now() + FLASH_MS };
  setTimeout(() => bubbleElement(flashing?.id)?.classList.remove('flash'), FLASH_MS);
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
  // Only messages that carry their rumor id can be answered or reacted to (not those stored
  // before, nor one still being sent).
  const answerable = m.rumorId && !m.localPending && !m.deleted;
  // The user's own messages can be deleted for everyone in the conversation.
  const own = answerable && m.direction === 'out';
  return openPopupMenu(at, [
    ...(answerable
      ? [
          { label: 'Reply', onPick: () => replyWith(m) },
          { label: 'React', onPick: () => openReactionMenu(m, at) },
        ]
      : []),
    {
      label: 'Copy',
      onPick: () => copyText(String(m.text ?? '')),
    },
    { sep: true },
    ...(own
      ? [
          {
            label: 'Delete for everyone',
            danger: true,
            onPick: () => {
              if (window.confirm('Delete this message for everyone in this chat?')) deleteForEveryone(m);
            },
          },
        ]
      : []),
    {
      label: 'Delete locally',
      danger: true,
      onPick: () => {
        if (window.confirm('Delete this message from this device?\n\n' + UNSEND_NOTE)) deleteMessage(m.id);
      },
    },
  ]);
}

// The reactions on offer, in a row where the message menu was.
function openReactionMenu(m, at) {
  const menu = openPopupMenu(at, REACTIONS.map((emoji) => ({ label: emoji, onPick: () => reactTo(m, emoji) })), { id: 'reactMenu' });
  menu.classList.add('reaction-menu');
  [...menu.querySelectorAll('.popup-item')].forEach((btn, i) => {
    btn.classList.add('reaction-pick');
    btn.title = 'React ' + REACTIONS[i];
  });
}

// The move menu from the thread menu opens where its row was clicked.
let lastPointer = null;

function openThreadMenu() {
  const pk = state.selected;
  if (!pk) return;
  const r = $('headMoreBtn').getBoundingClientRect();
  openChatMenu({ clientX: r.right, clientY: r.bottom + 6 }, pk, {
    moveAt: () => lastPointer,
    first: [
      isRoomKey(pk) ? { label: 'Group info', onPick: () => openRoomDialog(pk) } : { label: 'View profile', onPick: () => openPeerDialog(pk) },
      timerMenuItem(pk, () => lastPointer),
    ],
  });
}

export function setupThreadPane() {
  subscribe(['ready', 'threads', 'messages', 'selected', 'contacts', 'profiles', 'requests', 'rooms', 'calls', 'files', 'timers'], drawThread);
  const column = $('thread');
  setupThreadScroll(column);
  const recordOf = (ev) => shownRecords.get(ev.target?.closest?.('.msg')?.dataset.id);
  column.addEventListener('click', (ev) => {
    const quote = ev.target?.closest?.('.msg-quote');
    if (quote) showQuoted(quote.dataset.quote);
    else onFailedAction(ev, recordOf(ev));
  });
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
  const room = () => isRoomKey(state.selected);
  $('headTap').addEventListener('click', () => state.selected && (room() ? openRoomDialog(state.selected) : openPeerDialog(state.selected)));
  $('headCallBtn').addEventListener('click', () => state.selected && (room() ? startRoomCall(state.selected) : startCall(state.selected, false)));
  $('headVideoBtn').addEventListener('click', () => state.selected && startCall(state.selected, true));
  $('headMoreBtn').addEventListener('click', openThreadMenu);
}
