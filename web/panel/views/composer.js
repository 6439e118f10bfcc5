// The composer: growing text area, send with pending and failed states, the placeholder buttons.
import { state } from '../core/state.js';
import { $ } from '../core/dom.js';
import { toast } from '../core/toast.js';
import { sendMessage } from '../actions/send.js';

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

export async function send() {
  const input = $('composeInput');
  const btn = $('sendBtn');
  const text = input.value.trim();
  if (!text) {
    if (state.selected) toast('Voice messages landing in the next release');
    return;
  }
  if (!state.selected) return;
  input.value = '';
  input.style.height = MIN_H + 'px';
  refreshSendIcon();
  btn.disabled = true;
  try {
    await sendMessage(state.selected, text);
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
    // An input method still composing (Chinese, Japanese, Korean) owns its Enter.
    if (ev.key === 'Enter' && !ev.shiftKey && !ev.isComposing && ev.keyCode !== 229) {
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
