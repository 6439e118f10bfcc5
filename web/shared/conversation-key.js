// Conversation keys: a conversation of two is keyed by the other person's key (64 hex digits), a
// group by "room:" and a digest of its member set, always lowercase; and the conversation a message
// record belongs to. Both the bridge and the panel tell them apart.
import { hex64 } from './key-text.js';

export const ROOM_PREFIX = 'room:';

/** Whether a conversation key names a group rather than one peer. */
export const isRoomKey = (key) => typeof key === 'string' && key.startsWith(ROOM_PREFIX);

const keyText = (v) => (typeof v === 'string' ? v.toLowerCase() : '');

/**
 * The conversation of a record, as the store files it, the panel groups it and the bridge tells
 * whether its arrival is a request: its `peerPkHex` (the other person's key, the user's own for a
 * note to self, or a group's room key), or for an inbound record that names none, its sender; null
 * when it names neither. A peer that is not text names none.
 */
export function conversationOf(record) {
  const peer = keyText(record?.peerPkHex) || (record?.direction === 'in' ? keyText(record?.senderPkHex) : '');
  return peer || null;
}

/** A conversation key a value holds, lowercase: a person's key or a group's room key; else null. */
export function conversationKey(value) {
  const key = keyText(value);
  return hex64(key) || isRoomKey(key) ? key : null;
}
