// The message record of an opened rumor: chat (kind 14), file (kind 15) and reaction (kind 7)
// rumors, whoever wrote them. A rumor the user wrote (the copy of a message sent from this or
// another device) is the room's outbound record; the sending device stores its own record under the
// id of that same wrap, so the copy arriving there again is the record it already holds.
import { hex64 } from '../core/keys.js';
import { cleanSubject } from '../../shared/group-name.js';
import { KIND_REACTION } from '../../shared/reaction.js';
import { KIND_FILE } from '../../shared/file-message.js';
import { KIND_CHAT } from './giftwrap.js';
import { expirationOf, timerOf } from '../../shared/disappearing.js';
import { roomKey, roomMembers, taggedKeys } from './conversation-members.js';

export { KIND_CHAT, KIND_FILE, KIND_REACTION };
// A deletion request (NIP-09), sent inside a gift wrap like the message it deletes.
export const KIND_DELETION = 5;
export const RECORD_KINDS = new Set([KIND_CHAT, KIND_FILE, KIND_REACTION]);
// A reaction is one emoji or a short word ("+"); anything longer is not shown as one.
const REACTION_MAX = 16;

const textOf = (content) => (content === undefined || content === null ? '' : String(content));
const stringTags = (tags) =>
  (Array.isArray(tags) ? tags : []).filter((t) => Array.isArray(t) && t.length > 0 && t.every((v) => typeof v === 'string'));

/**
 * The message a rumor answers: its "e" tag marked "reply", else its last unmarked "e" tag, else
 * its "q" tag. Null when it names none.
 */
export function replyTarget(tags) {
  const list = stringTags(tags);
  const es = list.filter((t) => t[0] === 'e' && hex64(t[1]));
  const marked = es.find((t) => t[3] === 'reply');
  const plain = es.filter((t) => !t[3] || t[3] === '');
  const q = list.find((t) => t[0] === 'q' && hex64(t[1]));
  const tag = marked ?? plain.at(-1) ?? q;
  return tag ? hex64(tag[1]) : null;
}

/** The message a reaction is to: its last "e" tag. */
export function reactionTarget(tags) {
  const es = stringTags(tags).filter((t) => t[0] === 'e' && hex64(t[1]));
  return es.length ? hex64(es.at(-1)[1]) : null;
}

/**
 * The record of a rumor `me` opened from the wrap `wrapId`; null for a kind it does not keep, a
 * copy of the user's own that names nobody, a room too large, a reaction to nothing, or a message
 * that has already expired (it is never kept, whatever the conversation's timer says).
 * `storedTime(createdAt, now)` gives the time kept.
 */
export function recordFromRumor(me, wrapId, rumor, now, storedTime) {
  const kind = rumor?.kind;
  if (!RECORD_KINDS.has(kind)) return null;
  const author = String(rumor.pubkey).toLowerCase();
  const own = author === me.pkHex;
  const expiresAt = expirationOf(rumor.tags);
  if (expiresAt !== null && expiresAt <= now) return null;
  const tagged = taggedKeys(rumor.tags);
  if (own && !tagged.length) return null;
  const members = roomMembers(author, tagged, me.pkHex);
  if (!members) return null;
  const record = {
    id: wrapId,
    kind,
    peerPkHex: roomKey(members, me.pkHex),
    senderPkHex: author,
    meHex: me.pkHex,
    text: textOf(rumor.content),
    createdAt: storedTime(rumor.created_at, now),
    direction: own ? 'out' : 'in',
  };
  const rumorId = hex64(rumor.id);
  if (rumorId) record.rumorId = rumorId;
  if (members.length > 2) record.members = members;
  if (expiresAt !== null) record.expiresAt = expiresAt;
  const subjectTag = stringTags(rumor.tags).find((t) => t[0] === 'subject');
  if (subjectTag) record.subject = cleanSubject(subjectTag[1] ?? '');
  if (kind === KIND_REACTION) {
    const target = reactionTarget(rumor.tags);
    if (!target) return null;
    record.target = target;
    record.text = [...record.text.trim()].slice(0, REACTION_MAX).join('') || '+';
    return record;
  }
  const timer = kind === KIND_CHAT ? timerOf(rumor.tags) : null;
  if (timer !== null) record.timer = timer;
  const reply = replyTarget(rumor.tags);
  if (reply) record.replyTo = reply;
  if (kind === KIND_FILE) record.tags = stringTags(rumor.tags);
  return record;
}

/** The rumor ids a deletion request names: its "e" tags. */
export function deletionTargets(tags) {
  return [...new Set(stringTags(tags).filter((t) => t[0] === 'e' && hex64(t[1])).map((t) => hex64(t[1])))];
}

/** Whether `pk` is among the people of the conversation a record `of` belongs to, seen by `meHex`. */
function inConversation(of, pk, meHex) {
  if (Array.isArray(of.members)) return of.members.includes(pk);
  return pk === meHex || pk === of.peerPkHex;
}

/**
 * A reaction filed under the conversation of the message it names (`target`, that message's
 * record), whatever its "p" tags say, when its author is one of that conversation's people; else
 * as its "p" tags say. Changes and answers `reaction`.
 */
export function fileReaction(reaction, target, meHex) {
  if (!target || !inConversation(target, reaction.senderPkHex, meHex)) return reaction;
  reaction.peerPkHex = target.peerPkHex;
  if (Array.isArray(target.members)) reaction.members = target.members;
  else delete reaction.members;
  return reaction;
}

// Characters of a message's text an event about a reaction to it carries: a line's worth.
const REACTED_TEXT_MAX = 200;

/**
 * What a notification of a reaction shows of the message it names: that message's kind, the
 * beginning of its text and a file message's tags, when it is one of the user's own and the
 * reaction is someone else's, filed under its conversation; else null (a reaction to anyone else's
 * message is told to no one).
 */
export function ownMessageReactedTo(reaction, target, meHex) {
  if (!target || target.kind === KIND_REACTION || reaction.senderPkHex === meHex) return null;
  if (target.senderPkHex !== meHex || target.deleted || reaction.peerPkHex !== target.peerPkHex) return null;
  const out = { kind: target.kind, text: [...String(target.text ?? '').slice(0, REACTED_TEXT_MAX * 2)].slice(0, REACTED_TEXT_MAX).join('') };
  if (target.kind === KIND_FILE && Array.isArray(target.tags)) out.tags = target.tags;
  return out;
}
