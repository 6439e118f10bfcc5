// Disappearing messages in the thread: the timer's choices in the conversation menu, the notice a
// timer message shows as, and the mark on a message that will disappear.
import { h } from '../core/dom.js';
import { openPopupMenu } from '../core/menu.js';
import { setTimer, timerFor, timerSummary } from '../actions/disappearing.js';
import { TIMER_CHOICES, timerLabel } from '../../shared/disappearing.js';
import { labelFor } from './labels.js';

/** The conversation menu's entry that opens the timer's choices. */
export function timerMenuItem(pk, at) {
  return { label: `Disappearing messages: ${timerSummary(pk)}…`, onPick: () => openTimerMenu(at(), pk) };
}

export function openTimerMenu(at, pk) {
  const current = timerFor(pk);
  const items = TIMER_CHOICES.map(({ seconds, label }) => ({
    label: (seconds === current ? '✓ ' : '   ') + label,
    current: seconds === current,
    onPick: () => seconds !== current && setTimer(pk, seconds),
  }));
  return openPopupMenu(at, items, { id: 'timerMenu' });
}

/** A timer message, shown as a line across the thread. */
export function renderTimerNotice(m) {
  const who = m.direction === 'out' ? 'You' : labelFor(m.senderPkHex);
  const what = m.timer ? `set messages to disappear after ${timerLabel(m.timer)}` : 'turned off disappearing messages';
  return h('div', { class: 'thread-notice', 'data-id': m.id, text: `${who} ${what}` });
}

/** The mark on a message that will disappear, with when in its title. */
export function expiryMark(m) {
  if (!Number.isSafeInteger(m.expiresAt)) return null;
  const when = new Date(m.expiresAt * 1000).toLocaleString();
  return h('span', { class: 'msg-expiry', title: `Disappears ${when}`, text: '⏱' });
}
