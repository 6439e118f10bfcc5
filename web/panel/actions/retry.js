// What the user chooses for a failed send: try it again, or let it go.
import { state } from '../core/state.js';
import { changed } from '../core/redraw.js';
import { forgetFailed } from './failed-sends.js';
import { sendMessage } from './send.js';

// Takes a failed record out of its conversation and off the device.
function dropRecord(id) {
  let found = null;
  for (const thread of state.threads.values()) {
    const at = thread.messages.findIndex((r) => r.id === id);
    if (at < 0) continue;
    [found] = thread.messages.splice(at, 1);
    break;
  }
  state.messageIds.delete(id);
  forgetFailed(id);
  return found;
}

export function discardFailed(id) {
  dropRecord(id);
  changed('threads');
}

export async function retryFailed(id) {
  const m = dropRecord(id);
  if (!m) return;
  await sendMessage(m.peerPkHex, String(m.text ?? ''), m.replyTo ? { replyTo: m.replyTo, replyAuthor: m.replyAuthor } : {});
}
