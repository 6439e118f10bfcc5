// Groups: the device's groups read from the bridge and kept up to date by arriving records,
// starting and renaming a group, calling a group.
import { state } from '../core/state.js';
import { call } from '../core/bridge-call.js';
import { changed, changedSoon } from '../core/redraw.js';
import { toast } from '../core/toast.js';
import { peerLabel } from '../models/labels.js';
import { GROUP_CALL_MAX, othersIn } from '../models/groups.js';
import { withRoomRecord } from '../../shared/group-name.js';
import { sendMessage } from './send.js';
import { startCall } from './calls.js';
import { profileWanted } from './profiles.js';

/** Reads the groups this device knows. */
export async function loadRooms() {
  const res = await call('rooms');
  if (!res.ok || !res.rooms || typeof res.rooms !== 'object') return;
  state.rooms = res.rooms;
  // Members' own names label the groups without one.
  for (const room of Object.values(res.rooms)) for (const pk of room?.members ?? []) profileWanted(pk);
}

// A group record (the bridge's message event) brings its group's members and newest name.
export function roomRecordArrived(payload) {
  const record = payload?.record;
  if (!Array.isArray(record?.members) || typeof record.peerPkHex !== 'string') return;
  if (state.session && record.meHex && record.meHex !== state.session.pkHex) return;
  const key = record.peerPkHex;
  const before = Object.hasOwn(state.rooms, key) ? state.rooms[key] : null;
  const after = withRoomRecord(before, record);
  if (after === before) return;
  state.rooms = { ...state.rooms, [key]: after };
  if (!before) for (const pk of after.members) profileWanted(pk);
  changedSoon('rooms');
}

/** Starts a group with the chosen people (keys) and a name; answers its key. */
export async function createGroup(members, subject) {
  const res = await call('createGroup', { members, subject });
  if (!res.ok) return res;
  state.rooms = { ...state.rooms, [res.key]: res.room };
  changed('rooms');
  // Their own names label them in the group.
  for (const pk of res.room?.members ?? members) profileWanted(pk);
  return res;
}

/** Renames a group: a message carrying the new name. */
export function renameGroup(key, subject) {
  const name = String(subject ?? '').trim();
  if (!name) return Promise.resolve({ ok: false, err: 'empty name' });
  return sendMessage(key, `Renamed the group to “${name}”`, { subject: name });
}

/**
 * Calls a group: an audio call to its first member, the others invited once that call is up
 * (group calls are audio only and hold at most GROUP_CALL_MAX people).
 */
export function startRoomCall(key) {
  const others = othersIn(state.rooms[key], state.session?.pkHex);
  if (!others.length) return;
  if (others.length + 1 > GROUP_CALL_MAX) {
    toast(`Group calls take up to ${GROUP_CALL_MAX} people; this group has ${others.length + 1}`, 3500);
    return;
  }
  const calls = globalThis.KestroCall;
  const [first, ...rest] = others;
  startCall(first, false);
  if (!rest.length || !calls || typeof calls.addParticipant !== 'function') return;
  const onPhase = (ev) => {
    const phase = ev.detail?.phase;
    if (phase === 'active') {
      document.removeEventListener('kestro-call-phase', onPhase);
      for (const pk of rest) calls.addParticipant(pk, peerLabel(state, pk));
    } else if (phase === 'ended' || phase === 'idle') document.removeEventListener('kestro-call-phase', onPhase);
  };
  document.addEventListener('kestro-call-phase', onPhase);
}
