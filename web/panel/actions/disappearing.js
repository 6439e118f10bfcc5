// Disappearing messages: each conversation's timer, kept on this device per account and changed by
// the timer messages anyone in the conversation sends (the newest one holds), and the length new
// messages are sent with.
import { state } from '../core/state.js';
import { call } from '../core/bridge-call.js';
import { readJson, writeJson } from '../core/prefs.js';
import { changedSoon } from '../core/redraw.js';
import { toast } from '../core/toast.js';
import { peerOf } from '../models/conversations.js';
import { timerLabel } from '../../shared/disappearing.js';
import { nowSeconds } from '../../shared/time.js';

const timersKey = (pk) => `kestro.${pk}.timers`;
const isMap = (v) => v && typeof v === 'object' && !Array.isArray(v);

// conversation -> { seconds, at }: the timer and the time of the message that set it.
function timers() {
  const pk = state.session?.pkHex;
  return pk ? readJson(timersKey(pk), {}, isMap) : {};
}

/** The seconds new messages in `peer`'s conversation last, 0 when they stay. */
export function timerFor(peer) {
  const seconds = Number(timers()[peer]?.seconds);
  return Number.isSafeInteger(seconds) && seconds > 0 ? seconds : 0;
}

/** A timer message, the user's or anyone's in the conversation: the newest sets the timer. */
export function timerArrived(payload) {
  const record = payload?.record;
  const pk = state.session?.pkHex;
  const peer = peerOf(record);
  if (!pk || !peer || !Number.isSafeInteger(record?.timer)) return;
  const all = timers();
  const at = Number(record.createdAt) || 0;
  if ((all[peer]?.at ?? -1) > at) return;
  all[peer] = { seconds: record.timer, at };
  writeJson(timersKey(pk), all);
  changedSoon('timers');
}

/** Sets the timer of a conversation for everyone in it. */
export async function setTimer(peer, seconds) {
  const res = await call('setTimer', { to: peer, seconds });
  if (!res.ok) toast(`The timer was not changed: ${res.err || 'sending failed'}`, 5000);
  // The timer message's own record normally sets it; one the store did not take sets it here.
  else if (timerFor(peer) !== seconds) timerArrived({ record: { peerPkHex: peer, timer: seconds, createdAt: nowSeconds() } });
  return res;
}

export const timerSummary = (peer) => {
  const seconds = timerFor(peer);
  return seconds ? timerLabel(seconds) : 'Off';
};
