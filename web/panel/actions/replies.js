// Answering a message of the open conversation: a reply the composer writes, or a reaction.
import { state } from '../core/state.js';
import { call } from '../core/bridge-call.js';
import { changed } from '../core/redraw.js';
import { toast } from '../core/toast.js';

/** Reacts to a message of the open conversation. */
export async function reactTo(record, emoji) {
  const to = state.selected;
  if (!to || !record?.rumorId) return { ok: false };
  const res = await call('react', { to, target: record.rumorId, author: record.senderPkHex, emoji });
  if (!res.ok) toast('Reaction not sent: ' + (res.err || 'failed'), 3500);
  return res;
}

/** The composer answers `record`, or nothing (null). */
export function replyWith(record) {
  state.replyTo = record?.rumorId ? record : null;
  changed('reply');
}
