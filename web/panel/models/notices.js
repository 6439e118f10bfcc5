// What a desktop notification says, when an arrived message counts as new, and the unread total.
// Pure over plain data.
import { missedAfter, unreadCount } from './conversations.js';
import { hex64 } from '../../shared/key-text.js';

export const DEFAULT_NOTIFICATION_PREFS = Object.freeze({ notify: true, previews: true, sound: true });

// Stored preferences with every switch present; anything unreadable takes its default.
export function notificationPrefs(stored) {
  const prefs = { ...DEFAULT_NOTIFICATION_PREFS };
  if (stored && typeof stored === 'object') {
    for (const name of Object.keys(prefs)) if (typeof stored[name] === 'boolean') prefs[name] = stored[name];
  }
  return prefs;
}

// A conversation's notification and the call's share no tag: a ring never replaces a message.
export const CALL_TAG = 'call';
export const chatTag = (pkHex) => `chat:${pkHex}`;
// A reaction to the user's message has a notification of its own per conversation, so it never
// takes the place of the conversation's new messages.
export const reactionTag = (pkHex) => `reaction:${pkHex}`;
export function peerOfTag(tag) {
  const peer = typeof tag === 'string' ? /^(?:chat|reaction):(.*)$/s.exec(tag)?.[1] ?? null : null;
  return hex64(peer) === peer ? peer : null;
}

const PREVIEW_MAX = 200;

// The first line of a message that has any text, cut for a glance.
export function firstLine(text) {
  const line = String(text ?? '')
    .split(/\r\n|\r|\n/)
    .map((l) => l.trim())
    .find((l) => l) ?? '';
  return line.length > PREVIEW_MAX ? `${line.slice(0, PREVIEW_MAX - 1)}…` : line;
}

// `count` messages of one conversation arrived since its notification was last cleared; the
// newest is `text`.
export function messageNotice({ label, text, count = 1, previews }) {
  const hidden = count > 1 ? `${count} new messages` : 'New message';
  return { title: label, body: previews ? firstLine(text) || hidden : hidden };
}

// Characters of the reacted message a reaction's notification quotes.
const QUOTE_MAX = 80;

// `who` reacted `emoji` to the user's message whose line is `line`: "Alice reacted ❤️ to "lunch?"".
export function reactionNotice({ label, who, emoji, line, previews }) {
  if (!previews) return { title: label, body: `${who} reacted to your message` };
  const quote = line.length > QUOTE_MAX ? `${line.slice(0, QUOTE_MAX - 1)}…` : line;
  return { title: label, body: `${who} reacted ${emoji} to ${quote ? `"${quote}"` : 'your message'}` };
}

export function callNotice({ label, video }) {
  return { title: label, body: video ? 'Incoming video call' : 'Incoming call', call: true };
}

// Only a message created after the second in which this sign-in began is news: what the relays
// hand over at sign-in (created earlier, while signed out) is catch-up and stays quiet, as does
// anything the user has already read up to.
export function isNews(record, { me, liveSince, readUpTo }) {
  if (!record || record.direction !== 'in') return false;
  if (me && record.meHex && record.meHex !== me) return false;
  const at = Number(record.createdAt);
  return Number.isFinite(at) && at > liveSince && at > (Number(readUpTo) || 0);
}

// Unread messages and missed rings (`missed`: peer → ring times) of every conversation.
export function unreadTotal(threads, readState, missed = new Map()) {
  let total = 0;
  for (const [pk, thread] of threads || []) total += unreadCount(thread, readState?.[pk]);
  for (const [pk, times] of missed) total += missedAfter(times, readState?.[pk]);
  return total;
}
