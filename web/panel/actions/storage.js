// What the bridge says of its message storage: whether writes are being refused, and how many
// records wait in memory for the next try.
import { state } from '../core/state.js';
import { changed } from '../core/redraw.js';

export function storageChanged(payload) {
  const refused = payload && payload.ok === false;
  state.storageRefused = refused ? { unsaved: Number(payload.unsaved) || 0 } : null;
  changed('storage');
}
