// Failed sends survive inbox reloads and restarts: they are kept on this device and put back
// into the conversation every time the inbox is read.
import { state } from '../core/state.js';
import * as prefs from '../core/prefs.js';
import { addFailed, failedRecord, loadFailed, removeFailed } from '../models/failed-sends.js';

export function keepFailed(record) {
  if (state.session?.pkHex) addFailed(prefs, state.session.pkHex, record);
}

export function forgetFailed(id) {
  if (state.session?.pkHex) removeFailed(prefs, state.session.pkHex, id);
}

// The inbox's messages with this account's kept failures added.
export function withFailedSends(messages) {
  const me = state.session?.pkHex;
  if (!me) return messages;
  const kept = loadFailed(prefs, me);
  return kept.length ? [...messages, ...kept.map((k) => failedRecord(k, me))] : messages;
}
