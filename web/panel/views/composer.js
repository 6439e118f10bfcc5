// The composer: growing text area, send with pending and failed states, the message a reply
// answers shown above it, files from the Attach button, dropped on the conversation or pasted, the
// emoji hint.
import { state } from '../core/state.js';
import { $, h } from '../core/dom.js';
import { toast } from '../core/toast.js';
import { sendMessage } from '../actions/send.js';
import { replyWith } from '../actions/replies.js';
import { subscribe } from '../core/redraw.js';
import { quoteLine } from '../models/message-lines.js';
import { labelFor } from './labels.js';
import { sendFiles } from '../actions/files.js';
import { recording, startRecording, stopRecording } from './voice-recorder.js';
import { textRoom, tooLongText } from '../actions/message-limit.js';

// The count of room left shows once a text has used this share of a message's room.
const COUNT_NEAR = 0.9;

const MIN_H = 40;
const MAX_H = 120;

function fitInput(input) {
  input.style.height = 'auto';
  input.style.height = Math.max(MIN_H, Math.min(MAX_H, input.scrollHeight)) + 'px';
}

export function refreshSendIcon() {
  if (recording()) return;
  const btn = $('sendBtn');
  const empty = !($('composeInput')?.value || '').trim();
  btn.dataset.mode = empty ? 'mic' : 'send';
  btn.title = empty ? 'Record a voice message' : 'Send';
}

function emojiHint() {
  const platform = String(navigator.userAgentData?.platform || navigator.platform || '');
  if (/mac/i.test(platform)) return 'Ctrl + Cmd + Space';
  if (/win/i.test(platform)) return 'Win + .';
  return 'your system emoji picker';
}

export async function send() {
  const input = $('composeInput');
  const btn = $('sendBtn');
  const text = input.value.trim();
  if (recording()) return stopRecording(true);
  if (!text) return startRecording();
  if (!state.selected) return;
  const answered = state.replyTo;
  const extra = answered?.rumorId ? { replyTo: answered.rumorId, replyAuthor: answered.senderPkHex } : {};
  // A text too long for one message is refused here, and stays in the box.
  const room = await textRoom(state.selected, text, extra);
  if (room && room.bytes > room.max) {
    toast(tooLongText(room), 6000);
    return;
  }
  if (answered) replyWith(null);
  input.value = '';
  input.style.height = MIN_H + 'px';
  refreshSendIcon();
  drawCount();
  btn.disabled = true;
  try {
    await sendMessage(state.selected, text, extra);
  } finally {
    btn.disabled = false;
  }
}

// Near a message's limit, the room left (or how far over it the text is) shows above the box.
let counting = 0;
async function drawCount() {
  const el = $('composeCount');
  if (!el) return;
  const asked = ++counting;
  const answered = state.replyTo;
  const extra = answered?.rumorId ? { replyTo: answered.rumorId, replyAuthor: answered.senderPkHex } : {};
  const room = await textRoom(state.selected, ($('composeInput')?.value || '').trim(), extra);
  if (asked !== counting) return;
  const show = Boolean(room) && room.bytes >= room.max * COUNT_NEAR;
  el.hidden = !show;
  if (!show) return;
  const over = room.bytes > room.max;
  el.classList.toggle('over', over);
  el.textContent = over
    ? `${(room.bytes - room.max).toLocaleString('en')} bytes over the limit of one message`
    : `${(room.max - room.bytes).toLocaleString('en')} bytes left`;
}

// The bar above the composer while it answers a message: who wrote it, its first line, and ×.
function drawReplyBar() {
  const bar = $('composeReply');
  const m = state.replyTo;
  bar.hidden = !m || !state.selected || $('compose').hidden;
  if (bar.hidden) return;
  const who = m.direction === 'out' ? 'You' : labelFor(m.senderPkHex);
  bar.replaceChildren(
    h('div', { class: 'msg-quote' }, [h('div', { class: 'msg-quote-who', text: 'Reply to ' + who }), h('div', { class: 'msg-quote-text', text: quoteLine(m) })]),
    h('button', { id: 'composeReplyCancel', class: 'icon-btn', type: 'button', title: 'Cancel reply', text: '×', onclick: () => replyWith(null) }),
  );
}

export function setupComposer() {
  const input = $('composeInput');
  $('compose').before(h('div', { id: 'composeReply', hidden: '' }));
  $('compose').before(h('div', { id: 'composeCount', role: 'status', hidden: '' }));
  subscribe('reply', drawReplyBar);
  input.addEventListener('input', () => {
    fitInput(input);
    refreshSendIcon();
    drawCount();
  });
  input.addEventListener('keydown', (ev) => {
    // An input method still composing (Chinese, Japanese, Korean) owns its Enter.
    if (ev.key === 'Escape' && state.replyTo) replyWith(null);
    if (ev.key === 'Enter' && !ev.shiftKey && !ev.isComposing && ev.keyCode !== 229) {
      ev.preventDefault();
      // Enter sends text; recording is the button's alone, so Enter in an empty box does nothing.
      if (input.value.trim()) $('sendBtn').click();
    }
  });
  $('sendBtn').addEventListener('click', send);
  $('emojiBtn').addEventListener('click', () => {
    toast('Emoji panel coming soon — meanwhile try ' + emojiHint());
    input.focus();
  });
  const files = $('attachInput');
  $('attachBtn').addEventListener('click', () => files.click());
  files.addEventListener('change', () => {
    const chosen = [...(files.files || [])];
    files.value = '';
    if (chosen.length && state.selected) sendFiles(state.selected, chosen);
  });
  // Files dropped anywhere on the open conversation, or pasted into the message box.
  const pane = $('thread')?.parentElement ?? document.body;
  const carriesFiles = (ev) => [...(ev.dataTransfer?.types || [])].includes('Files');
  pane.addEventListener('dragover', (ev) => {
    if (!state.selected || !carriesFiles(ev)) return;
    ev.preventDefault();
    ev.dataTransfer.dropEffect = 'copy';
  });
  pane.addEventListener('drop', (ev) => {
    const dropped = [...(ev.dataTransfer?.files || [])];
    if (!state.selected || !dropped.length) return;
    ev.preventDefault();
    sendFiles(state.selected, dropped);
  });
  input.addEventListener('paste', (ev) => {
    const pasted = [...(ev.clipboardData?.files || [])];
    if (!state.selected || !pasted.length) return;
    ev.preventDefault();
    sendFiles(state.selected, pasted);
  });
  refreshSendIcon();
}
