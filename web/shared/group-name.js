// A group's name and entry, as the bridge keeps them and the panel shows them.

// A room's name as shown: control characters and surrounding space go, long names are cut.
export const SUBJECT_MAX = 100;
export function cleanSubject(value) {
  if (typeof value !== 'string') return '';
  return [...value.replace(/[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, ' ').replace(/\s+/g, ' ').trim()]
    .slice(0, SUBJECT_MAX)
    .join('');
}

/**
 * A room's entry with one more of its records taken in: { members, subject, subjectAt }. The
 * newest record that names a subject names the room (of two in the same second, the later
 * taken). Answers the entry unchanged when the record changes nothing, else a new one.
 */
export function withRoomRecord(entry, record) {
  const members = Array.isArray(record?.members) ? record.members : null;
  let next = entry ?? (members ? { members, subject: '', subjectAt: -1 } : null);
  if (!next) return null;
  const at = Number(record.createdAt) || 0;
  if (typeof record.subject === 'string' && at >= next.subjectAt && (record.subject !== next.subject || at !== next.subjectAt)) {
    next = { ...next, subject: record.subject, subjectAt: at, subjectPending: false };
  }
  return next;
}
