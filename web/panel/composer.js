// The composer: growing text area, send with pending and failed states, the placeholder buttons.
import { state } from './state.js';
import { $, nowSeconds } from './dom.js';
import { call } from './bridge.js';
import { refreshInbox } from './list.js';
import { renderThread } from './thread.js';
import { toast } from './toast.js';

const MIN_H = 40;
const MAX_H = 120;

function fitInput(input) {
  input.style.height = 'auto';
  input.style.height = Math.max(MIN_H, Math.min(MAX_H, input.scrollHeight)) + 'px';
}

export function refreshSendIcon() {
  const btn = $('sendBtn');
  const empty = !($('composeInput')?.value || '').trim();
  btn.dataset.mode = empty ? 'mic' : 'send';
  btn.title = empty ? 'Hold to record' : 'Send';
}

function emojiHint() {
  const platform = String(navigator.userAgentData?.platform || navigator.platform || '');
  if (/mac/i.test(platform)) return 'Ctrl + Cmd + Space';
  if (/win/i.test(platform)) return 'Win + .';
  return 'your system emoji picker';
}

function pendingRecord(text) {
  return {
    id: `local-${Date.now()}-${Math.random().toString(36).slice(2, 8)}`,
    peerPkHex: state.selected,
    senderPkHex: state.me?.pkHex,
    direction: 'out',
    text,
    createdAt: nowSeconds(),
    status: 'sending',
    localPending: true,
  };
}

export async function send() {
  const input = $('composeInput');
  const btn = $('sendBtn');
  const text = input.value.trim();
  if (!text) {
    if (state.selected) toast('Voice messages landing in the next release');
    return;
  }
  if (!state.selected) return;
  const target = state.selected;
  let thread = state.threads.get(target);
  if (!thread) {
    thread = { peerPkHex: target, messages: [] };
    state.threads.set(target, thread);
  }
  const pending = pendingRecord(text);
  state.messages.push(pending);
  thread.messages.push(pending);
  input.value = '';
  input.style.height = MIN_H + 'px';
  refreshSendIcon();
  renderThread();

  btn.disabled = true;
  try {
    const res = await call('send', { to: target, text });
    if (res.ok) {
      await refreshInbox();
    } else {
      pending.status = 'failed';
      renderThread();
    }
  } finally {
    btn.disabled = false;
  }
}

export function setupComposer() {
  const input = $('composeInput');
  input.addEventListener('input', () => {
    fitInput(input);
    refreshSendIcon();
  });
  input.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter' && !ev.shiftKey) {
      ev.preventDefault();
      $('sendBtn').click();
    }
  });
  $('sendBtn').addEventListener('click', send);
  $('emojiBtn').addEventListener('click', () => {
    toast('Emoji panel coming soon — meanwhile try ' + emojiHint());
    input.focus();
  });
  $('cameraBtn').addEventListener('click', () => toast('Camera capture landing in the next release'));
  const files = $('attachInput');
  $('attachBtn').addEventListener('click', () => files.click());
  files.addEventListener('change', () => {
    const chosen = [...(files.files || [])];
    if (chosen.length) {
      const what = chosen.length === 1 ? chosen[0].name : `${chosen.length} files`;
      toast(what + ' — attachments landing in the next release');
    }
    files.value = '';
  });
  refreshSendIcon();
}
