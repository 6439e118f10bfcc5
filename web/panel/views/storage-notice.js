// A lasting notice while the device refuses to store messages: they are shown and kept in memory,
// and saved once storage works again.
import { state } from '../core/state.js';
import { h } from '../core/dom.js';
import { subscribe } from '../core/redraw.js';

export function storageNoticeText(unsaved) {
  const waiting = unsaved === 1 ? '1 message waits' : `${unsaved} messages wait`;
  return `This device is not saving messages right now (disk full or storage refused). ${waiting} in memory; Kestro keeps trying. Don't close Kestro until this notice goes away.`;
}

function drawNotice() {
  let el = document.getElementById('storageNotice');
  const refused = state.storageRefused;
  if (!refused) {
    el?.remove();
    return;
  }
  if (!el) {
    el = h('div', { id: 'storageNotice', class: 'storage-notice', role: 'alert' });
    document.body.append(el);
  }
  el.textContent = storageNoticeText(refused.unsaved);
}

export function setupStorageNotice() {
  subscribe('storage', drawNotice);
}
