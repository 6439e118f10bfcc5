// Sending a message: a pending record shows at once and turns into the stored one, or shows the
// failure mark.
import { state } from '../core/state.js';
import { call } from '../core/bridge-call.js';
import { changed } from '../core/redraw.js';
import { nowSeconds } from '../../shared/time.js';
import { keepFailed } from './failed-sends.js';
import { toast } from '../core/toast.js';
import { peerLabel } from '../models/labels.js';
import { tellInboxes } from './delivery.js';
import { timerFor } from './disappearing.js';

function pendingRecord(peerPkHex, text, { replyTo, replyAuthor } = {}) {
  return {
    ...(replyTo ? { replyTo, replyAuthor } : {}),
    id: `local-${Date.now()}-${Math.random().toString(36).slice(2, 8)}`,
    peerPkHex,
    senderPkHex: state.session?.pkHex,
    direction: 'out',
    text,
    createdAt: nowSeconds(),
    status: 'sending',
    localPending: true,
  };
}

// What a send to `peerPkHex` with `extra` hands the bridge beside the text: a conversation with
// its timer on sends messages that disappear after it.
export function sendFields(peerPkHex, extra = {}) {
  const expiresIn = timerFor(peerPkHex);
  return { ...extra, to: peerPkHex, ...(expiresIn ? { expiresIn } : {}) };
}

// `extra`: {replyTo, replyAuthor} for a reply (the answered rumor id and author), {subject} to
// rename a group.
export async function sendMessage(peerPkHex, text, extra = {}) {
  let thread = state.threads.get(peerPkHex);
  if (!thread) {
    thread = { peerPkHex, messages: [] };
    state.threads.set(peerPkHex, thread);
  }
  const pending = pendingRecord(peerPkHex, text, extra);
  thread.messages.push(pending);
  changed('messages');

  const res = await call('send', { ...sendFields(peerPkHex, extra), text });
  if (res.ok) {
    // The stored record reached the panel through the bridge's message event.
    const at = thread.messages.indexOf(pending);
    if (at >= 0) thread.messages.splice(at, 1);
    changed('threads');
    // In a group, members whose copy no relay took are named.
    if (Array.isArray(res.missed) && res.missed.length) {
      toast('Not delivered to ' + res.missed.map((pk) => peerLabel(state, pk)).join(', '), 5000);
    } else {
      tellInboxes(res);
    }
  } else {
    pending.status = 'failed';
    // Why no relay took it, relay by relay, when the bridge says.
    if (typeof res.why === 'string' && res.why) pending.why = res.why;
    keepFailed(pending);
    changed('messages');
  }
  return res;
}
