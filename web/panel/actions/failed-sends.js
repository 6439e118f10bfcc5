// Failed sends survive inbox reloads and restarts: they are kept on this device and put back
// into the conversation every time the inbox is read.
import { state } from '../core/state.js';
import * as prefs from '../core/prefs.js';
import { addFailed, failedRecord, loadFailed, removeFailed } from '../models/failed-sends.js';

export function keepFailed(record) {
  if (state.me?.pkHex) addFailed(prefs, state.me.pkHex, record);
}

export function forgetFailed(id) {
  if (state.me?.pkHex) removeFailed(prefs, state.me.pkHex, id);
}

// The inbox's messages with this account's kept failures added.
export function withFailedSends(messages) {
  const me = state.me?.pkHex;
  if (!me) return messages;
  const kept = loadFailed(prefs, me);
  return kept.length ? [...messages, ...kept.map((k) => failedRecord(k, me))] : messages;
}
