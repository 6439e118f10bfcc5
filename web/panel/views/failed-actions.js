// The Retry and Discard buttons under a bubble whose send failed.
import { h } from '../core/dom.js';
import { discardFailed, retryFailed } from '../actions/retry.js';

export function failedActions() {
  return h('span', { class: 'msg-failed-actions' }, [
    h('button', { type: 'button', class: 'msg-action', 'data-action': 'retry', text: 'Retry' }),
    h('button', { type: 'button', class: 'msg-action', 'data-action': 'discard', text: 'Discard' }),
  ]);
}

export function onFailedAction(ev, record) {
  const action = ev.target?.closest?.('.msg-action')?.dataset.action;
  if (!action || !record) return;
  if (action === 'retry') retryFailed(record.id);
  else discardFailed(record.id);
}
