// Groups as the panel shows them: pure functions over the rooms the bridge keeps ({members,
// subject}) under a group's conversation key.
import { isRoomKey } from '../../shared/conversation-key.js';

export { isRoomKey };
// Group calls hold at most this many people, the user included.
export const GROUP_CALL_MAX = 5;

/** A room's members other than the user. */
export const othersIn = (room, meHex) => (room?.members ?? []).filter((pk) => pk !== meHex);

/**
 * A group's label: its subject, else the first members' labels ("Ann, Bo and 2 more").
 * `labelOf(pk)` labels one person.
 */
export function roomLabelOf(room, meHex, labelOf) {
  if (room?.subject) return room.subject;
  const others = othersIn(room, meHex);
  if (!others.length) return 'Group';
  const shown = others.slice(0, 2).map(labelOf);
  const more = others.length - shown.length;
  return more > 0 ? `${shown.join(', ')} and ${more} more` : shown.join(' and ');
}

