// The user's rooms (groups) on this device: per identity a small JSON value in local storage,
// room key -> { members (sorted keys, the user's among them), subject, subjectAt, subjectPending }.
// Filled from the group records stored, and by the user starting a group; `subjectPending` marks
// a name chosen here that no message has carried yet.
import { withRoomRecord } from '../../shared/group-name.js';

export const roomsKey = (pk) => `kestro.${pk}.rooms`;

export function createRooms(storage) {
  const read = (pk) => {
    const value = storage.getJson(roomsKey(pk), {});
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  };
  const write = (pk, rooms) => storage.setJson(roomsKey(pk), rooms);

  return {
    all: read,
    get: (pk, key) => (Object.hasOwn(read(pk), key) ? read(pk)[key] : null),
    /** Takes a stored record in; answers whether its room changed. */
    note(pk, record) {
      if (!Array.isArray(record?.members)) return false;
      const rooms = read(pk);
      const before = Object.hasOwn(rooms, record.peerPkHex) ? rooms[record.peerPkHex] : null;
      const after = withRoomRecord(before, record);
      if (after === before) return false;
      rooms[record.peerPkHex] = after;
      write(pk, rooms);
      return true;
    },
    /** A group the user starts: kept with its name until the first message carries it. */
    create(pk, key, members, subject) {
      const rooms = read(pk);
      const old = Object.hasOwn(rooms, key) ? rooms[key] : null;
      rooms[key] = subject
        ? { members, subject, subjectAt: old?.subjectAt ?? -1, subjectPending: true }
        : old ?? { members, subject: '', subjectAt: -1 };
      write(pk, rooms);
      return rooms[key];
    },
  };
}
