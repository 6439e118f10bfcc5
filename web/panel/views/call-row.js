// A call history row in the thread: a quiet centred line with the time of the call. Its text is
// the call module's label and the call's length, inserted as text.
import { h } from '../core/dom.js';

export function renderCallRow(row, timeText) {
  return h('div', { class: `call-row call-${row.kind === 'call' ? 'done' : row.kind}`, 'data-call': row.id }, [
    h('span', { class: 'call-row-text', text: String(row.text ?? '') }),
    h('span', { class: 'call-row-time', text: timeText }),
  ]);
}
