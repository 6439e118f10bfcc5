// How much text one message holds: the bridge works out the room a conversation's message has (its
// tags take some of what a sealed message may carry), kept in the state (`textRooms`) per
// conversation and kind of send.
import { state } from '../core/state.js';
import { call } from '../core/bridge-call.js';
import { textBytes } from '../../shared/text-bytes.js';
import { sendFields } from './send.js';

// No conversation has less room than this: shorter texts are never asked about.
export const COUNT_FROM = 30000;

/**
 * The bytes `text` takes and the most a message of `peer`'s conversation may take with `extra` (as
 * sendMessage sends it), or null when the text is short or the bridge cannot tell.
 */
export async function textRoom(peer, text, extra = {}) {
  const bytes = textBytes(text);
  if (bytes < COUNT_FROM || !peer) return null;
  const fields = sendFields(peer, extra);
  const key = JSON.stringify(fields);
  let max = state.textRooms.get(key);
  if (max === undefined) {
    const res = await call('messageLimit', fields);
    if (!res.ok || !Number.isSafeInteger(res.maxBytes)) return null;
    max = res.maxBytes;
    state.textRooms.set(key, max);
  }
  return { bytes, max };
}

/** What the user is told of a text over the room. */
export const tooLongText = ({ bytes, max }) =>
  `Message too long to send: ${bytes.toLocaleString('en')} bytes, one message holds ${max.toLocaleString('en')}`;
