// How messages read beside their text: the reactions under a message, the message a reply quotes,
// and the one line the conversation list shows of a record. Pure functions over records.
import { KIND_REACTION } from '../../shared/reaction.js';
import { fileLine, isFileRecord } from './files.js';

// What the list says of a message its author deleted for everyone.
export const DELETED_LINE = 'This message was deleted';
// The reactions the message menu offers.
export const REACTIONS = ['👍', '❤️', '😂', '😮', '😢', '🔥'];

export const isReaction = (m) => m?.kind === KIND_REACTION;

/**
 * The reactions under each message of a conversation: rumor id -> [{emoji, count, mine}], most
 * given first. One person's latest reaction to a message counts, as in other clients; `meHex`
 * marks the user's own.
 */
export function reactionsByTarget(messages, meHex) {
  const latest = new Map(); // target + sender -> reaction record
  const contested = contestedIds(messages);
  for (const m of messages || []) {
    if (!isReaction(m) || m.deleted || typeof m.target !== 'string' || contested.has(m.target)) continue;
    const k = `${m.target}|${m.senderPkHex}`;
    const prev = latest.get(k);
    if (!prev || (Number(m.createdAt) || 0) >= (Number(prev.createdAt) || 0)) latest.set(k, m);
  }
  const byTarget = new Map();
  for (const m of latest.values()) {
    const list = byTarget.get(m.target) ?? [];
    let entry = list.find((e) => e.emoji === m.text);
    if (!entry) list.push((entry = { emoji: m.text, count: 0, mine: false }));
    entry.count++;
    if (m.senderPkHex === meHex) entry.mine = true;
    byTarget.set(m.target, list);
  }
  for (const list of byTarget.values()) list.sort((a, b) => b.count - a.count);
  return byTarget;
}

// Whether two records are the same message (its copies), not two messages claiming one id.
const sameMessage = (a, b) => a.senderPkHex === b.senderPkHex && a.kind === b.kind && a.text === b.text;

// The bridge gives every record the id its fields hash to, so an id is one message. Records kept
// before it did may carry an id another message claimed; such a contested id names none of them:
// neither a quote nor reactions go to either.

// The rumor ids different loaded messages claim.
function contestedIds(messages) {
  const first = new Map();
  const contested = new Set();
  for (const m of messages || []) {
    if (!m.rumorId || isReaction(m)) continue;
    const seen = first.get(m.rumorId);
    if (!seen) first.set(m.rumorId, m);
    else if (!sameMessage(seen, m)) contested.add(m.rumorId);
  }
  return contested;
}

/** The loaded message a reply answers, by rumor id; null when it is not loaded or contested. */
export function quotedRecord(messages, rumorId) {
  if (!rumorId) return null;
  let record = null;
  for (const m of messages || []) {
    if (m.rumorId !== rumorId || isReaction(m)) continue;
    if (record && !sameMessage(record, m)) return null;
    record ??= m;
  }
  return record;
}

/** One line of a quoted message. */
export const quoteLine = (m, max = 90) => String(m?.text ?? '').replace(/\s+/g, ' ').trim().slice(0, max);

/**
 * What the conversation list says of a record: a reaction as "reacted 🔥", a group message with
 * its sender's name, the user's own with "You: "; the text cut to `max` characters.
 */
export function previewText(m, { group = false, senderLabel = '', max = Infinity } = {}) {
  const line = m.deleted
    ? DELETED_LINE
    : isReaction(m)
      ? `reacted ${m.text}`
      : isFileRecord(m)
        ? fileLine(m)
        : String(m.text ?? '').replace(/\s+/g, ' ');
  const body = line.slice(0, max);
  if (m.direction === 'out') return 'You: ' + body;
  return group && senderLabel ? `${senderLabel}: ${body}` : body;
}
