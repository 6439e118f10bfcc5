// The overlay's texts: names, initials, the call clock, the status line and the pill.
import { isGroup } from '../machine/draft.js';
import { formatDuration } from '../../shared/duration.js';
import { initials, shortNpub } from '../../shared/peer-text.js';

export { formatDuration, initials };

// The peer's name as the hosting page labelled them, else their key in short.
export function displayName(state) {
  return state.peerLabel || (state.peerPkHex ? shortNpub(state.peerPkHex) : '') || '—';
}

export function callClock(state, now = Date.now()) {
  if (!state.activeSinceMs) return '';
  return formatDuration(now - state.activeSinceMs);
}

export const shownAsGroup = (state) =>
  isGroup(state) || (state.phase === 'ringing-in' && state.participants.size > 1);

const ENDED_TEXT = {
  'no-answer': 'No answer',
  missed: 'Missed call',
  busy: 'Busy',
  full: 'Call full',
  'no-mic-permission': 'Microphone blocked',
  'no-mic': 'No microphone',
  'ice-failed': 'Connection lost',
  'camera-denied-fallback-audio': 'Camera blocked · audio only',
};

export function endedText(lastError) {
  if (lastError === null || lastError === undefined || lastError === '') return 'Call ended';
  return ENDED_TEXT[lastError] ?? `Call ended · ${lastError}`;
}

export function statusText(state, labelFor, now = Date.now()) {
  const group = shownAsGroup(state);
  const marks = `${group ? 'Group · ' : ''}${state.media === 'video' ? 'Video · ' : ''}`;
  switch (state.phase) {
    case 'ringing-out':
      return `${marks}Ringing…`;
    case 'ringing-in': {
      if (!group) return state.media === 'video' ? 'Incoming video call…' : 'Incoming call…';
      const host = labelFor(state.hostHex ?? state.peerPkHex);
      const n = state.participants.size - 1;
      if (n === 0) return `${host} · group call`;
      return `${host} · group call · ${n} ${n === 1 ? 'other' : 'others'}`;
    }
    case 'connecting':
      return `${marks}Connecting…`;
    case 'active':
      return callClock(state, now);
    case 'ended':
      return endedText(state.lastError);
    default:
      return '';
  }
}

export function pillText(state, now = Date.now()) {
  const group = shownAsGroup(state);
  const kind = group ? 'group call' : state.media === 'video' ? 'video' : 'call';
  const who = group ? String(state.participants.size + 1) : state.peerLabel || '—';
  switch (state.phase) {
    case 'active':
      return `in ${kind} · ${who} · ${callClock(state, now)}`;
    case 'ringing-out':
      return `calling · ${who}…`;
    case 'ringing-in':
      return `incoming ${kind} · ${who}`;
    case 'connecting':
      return `connecting · ${who}`;
    case 'ended':
      return 'call';
    default:
      return '';
  }
}
