// What the user chooses for a failed send: try it again, or let it go.
import { state } from '../core/state.js';
import { redraw } from '../core/redraw.js';
import { forgetFailed } from './failed-sends.js';
import { sendMessage } from './send.js';

function dropRecord(id) {
  const m = state.messages.find((r) => r.id === id);
  state.messages = state.messages.filter((r) => r.id !== id);
  const thread = m && state.threads.get(m.peerPkHex);
  if (thread) thread.messages = thread.messages.filter((r) => r.id !== id);
  forgetFailed(id);
  return m;
}

export function discardFailed(id) {
  dropRecord(id);
  redraw('list', 'thread');
}

export async function retryFailed(id) {
  const m = dropRecord(id);
  if (!m) return;
  await sendMessage(m.peerPkHex, String(m.text ?? ''));
}
