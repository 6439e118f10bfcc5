// Disappearing messages: a message's own expiry (an "expiration" tag, seconds since the epoch, as
// relays and other clients read it) and the timer of a conversation, which a message announces to
// the conversation with a "disappearing" tag naming its length in seconds (0: off) beside a text
// that other clients show as it is.

export const EXPIRATION_TAG = 'expiration';
export const TIMER_TAG = 'disappearing';

// The lengths offered, shortest first; 0 turns the timer off.
export const TIMER_CHOICES = [
  { seconds: 0, label: 'Off' },
  { seconds: 5 * 60, label: '5 minutes' },
  { seconds: 60 * 60, label: '1 hour' },
  { seconds: 24 * 60 * 60, label: '1 day' },
  { seconds: 7 * 24 * 60 * 60, label: '1 week' },
];
// A timer another client names may be any length up to a year.
const MAX_TIMER = 366 * 24 * 60 * 60;

const tagValue = (tags, name) => {
  const tag = (Array.isArray(tags) ? tags : []).find((t) => Array.isArray(t) && t[0] === name && typeof t[1] === 'string');
  return tag ? tag[1] : null;
};
const wholeSeconds = (text) => (text !== null && /^\d{1,12}$/.test(text) ? Number(text) : null);

/** The time a message expires at (seconds), or null when it does not. */
export const expirationOf = (tags) => wholeSeconds(tagValue(tags, EXPIRATION_TAG));

/** The timer length a message announces (seconds, 0 for off), or null when it announces none. */
export function timerOf(tags) {
  const seconds = wholeSeconds(tagValue(tags, TIMER_TAG));
  return seconds !== null && seconds <= MAX_TIMER ? seconds : null;
}

/** "1 hour", or the length in plain words for one another client chose. */
export function timerLabel(seconds) {
  const known = TIMER_CHOICES.find((c) => c.seconds === seconds);
  if (known) return known.label;
  const units = [
    [7 * 24 * 3600, 'week'],
    [24 * 3600, 'day'],
    [3600, 'hour'],
    [60, 'minute'],
    [1, 'second'],
  ];
  const [size, unit] = units.find(([s]) => seconds % s === 0 && seconds >= s) ?? [1, 'second'];
  const n = seconds / size;
  return `${n} ${unit}${n === 1 ? '' : 's'}`;
}

/** The text a timer message carries, which other clients show as it is. */
export const timerText = (seconds) =>
  seconds ? `Disappearing messages are on: new messages disappear after ${timerLabel(seconds)}.` : 'Disappearing messages are off.';
