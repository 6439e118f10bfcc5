// The message commands: a rumor (a chat message, a reply, a reaction) to a conversation, one
// person or a group, wrapped to each member and to the user's other devices, recorded once the
// members' copies went out; and starting a group.
import { deliver } from '../relays/inbox-relays.js';
import { wrapRumor } from '../protocol/giftwrap.js';
import { maxContentBytes, rumorBytes, rumorFits } from '../protocol/envelope-size.js';
import { roomKey, roomMembers } from '../protocol/conversation-members.js';
import { KIND_CHAT, KIND_DELETION, KIND_FILE, KIND_REACTION, recordFromRumor } from '../protocol/rumor-record.js';
import { hex64 } from '../core/keys.js';
import { cleanSubject } from '../../shared/group-name.js';
import { isRoomKey } from '../../shared/conversation-key.js';
import { EXPIRATION_TAG, TIMER_CHOICES, TIMER_TAG, timerText } from '../../shared/disappearing.js';

// How long a send waits for a peer's inbox relays before it goes on without them (their look-up
// finishes in the background for the next one).
const MESSAGE_LOOKUP_MS = 2500;
// Reactions offered by the panel are single emoji; a longer text is refused rather than sent.
const REACTION_MAX = 16;

// The failure of a send no relay took, with each relay's reason ("host: reason; …") as `why`.
function notAccepted(results) {
  const reasons = new Map();
  for (const r of results) {
    for (const [url, reason] of Object.entries(r.refused ?? {})) {
      let host = url;
      try {
        host = new URL(url).host;
      } catch {
        // the address as it is
      }
      reasons.set(host, reason);
    }
  }
  const error = new Error('no relay accepted the message');
  error.why = reasons.size ? [...reasons].map(([host, reason]) => `${host}: ${reason}`).join('; ') : 'no relay to send to';
  return error;
}

/**
 * The expiry tag of a message sent now that lasts `seconds` (a whole positive number), else null.
 */
export function expiryTag(ctx, seconds) {
  const n = Number(seconds);
  return Number.isSafeInteger(n) && n > 0 ? [EXPIRATION_TAG, String(ctx.now() + n)] : null;
}

/** The sending of rumors to conversations, for the commands that send one. */
export function createRumorSender({ store, dmRelays, rooms }) {
  // The conversation a payload names: a group key the device knows, else a name or key resolved
  // to one person. Answers its key, its sorted members and the relays known for each member.
  async function conversation(ctx, me, to) {
    if (isRoomKey(to)) {
      const room = rooms.get(me.pkHex, to);
      if (!room) throw new Error('unknown group');
      const contacts = store.contacts(me.pkHex);
      const known = new Map(room.members.map((pk) => [pk, contacts.find((c) => c?.pkHex === pk)?.relays ?? []]));
      return { key: to, members: room.members, known, room };
    }
    const target = await ctx.resolve(to);
    const members = roomMembers(target.pkHex, [], me.pkHex);
    return { key: roomKey(members, me.pkHex), members, known: new Map([[target.pkHex, target.relays]]), room: null };
  }

  /**
   * Sends one rumor of `kind` with `content` and extra `tags` to the conversation `to`: every
   * member's "p" tag, a gift wrap to each member through their inbox relays, one to the user for
   * their other devices. Raises when no member's copy was accepted anywhere; `missed` lists the
   * members whose copy no relay accepted. The record is the one the user's copy makes.
   */
  async function sendRumor(ctx, { to, kind, content, tags = [], lastP = null }) {
    const nostr = await ctx.libs.nostr();
    const me = ctx.signedIn();
    const convo = await conversation(ctx, me, String(to ?? ''));
    ctx.signedIn();
    const others = convo.members.filter((pk) => pk !== me.pkHex);
    const now = ctx.now();
    const rumor = rumorFor(me, convo, { kind, content, tags, now, lastP });
    rumor.id = nostr.getEventHash(rumor);
    // Refused before anything is signed: a rumor too long to seal would fail at the encryption.
    if (!rumorFits(rumorBytes(rumor))) throw tooLong(rumor);
    const copy = wrapRumor(nostr, me.sk, rumor, me.pkHex, now);
    let acceptedBy = 0;
    let totalRelays = 0;
    const missed = [];
    const inbox = { noInbox: [], inboxMissed: [], inboxPending: [] };
    // A look-up that ends after the answer still delivers to the inbox relays it names; the page is
    // told how that went.
    const lateFor = (pk) => (late) =>
      ctx.emit('kestro-delivery', { to: convo.key, rumorId: rumor.id, peerPkHex: pk, inbox: late.inbox, accepted: late.accepted });
    if (others.length) {
      const results = await Promise.all(
        others.map((pk) =>
          deliver(ctx, dmRelays, {
            wrap: wrapRumor(nostr, me.sk, rumor, pk, now),
            peer: pk,
            known: [...(convo.known.get(pk) ?? []), ...ctx.relays],
            waitMs: MESSAGE_LOOKUP_MS,
            onLate: lateFor(pk),
          }),
        ),
      );
      results.forEach((r, i) => {
        acceptedBy += r.accepted;
        totalRelays += r.total;
        if (!r.accepted) missed.push(others[i]);
        else if (r.inbox === 'none') inbox.noInbox.push(others[i]);
        else if (r.inbox === 'missed') inbox.inboxMissed.push(others[i]);
        else if (r.inbox === 'pending') inbox.inboxPending.push(others[i]);
      });
      if (missed.length === others.length) throw notAccepted(results);
      // Published only once the members' copies went out (a copy of a message that failed would
      // show as sent on the other devices); its fate does not change the answer.
      ctx.publish(copy, ctx.relays).catch(() => {});
    } else {
      // A message to oneself is its own copy.
      const r = await deliver(ctx, dmRelays, { wrap: copy, peer: me.pkHex, known: ctx.relays, waitMs: MESSAGE_LOOKUP_MS });
      if (!r.accepted) throw notAccepted([r]);
      acceptedBy = r.accepted;
      totalRelays = r.total;
    }
    // Recorded for the identity that sent it, even if the user signed out meanwhile, and answered
    // only once the record is committed (or held in memory while storage refuses it). The record
    // is the copy's: the copy coming back from the relays is this record.
    // A deletion request makes no record of its own.
    const record = recordFromRumor(me, copy.id, rumor, now, (t) => t);
    if (record?.members) rooms.note(me.pkHex, record);
    if (record && (await store.recordMessage(me.pkHex, record))) ctx.emit('kestro-message', { record });
    const told = Object.fromEntries(Object.entries(inbox).filter(([, list]) => list.length));
    return { ok: true, acceptedBy, totalRelays, ...(missed.length ? { missed } : {}), ...told, record };
  }

  /**
   * The most a message's text may take (as `textBytes` counts) in the conversation `to` with these
   * extra tags, and still be wrapped.
   */
  async function textRoom(ctx, { to, kind, tags = [] }) {
    const me = ctx.signedIn();
    const convo = await conversation(ctx, me, String(to ?? ''));
    return maxContentBytes({ ...rumorFor(me, convo, { kind, content: '', tags, now: ctx.now() }), id: '0'.repeat(64) });
  }

  sendRumor.textRoom = textRoom;
  return sendRumor;
}

// The rumor of a message to a conversation: every other member's "p" tag (the user's own for a
// message to themself), the extra tags, and the group's name while it has not gone out yet.
function rumorFor(me, convo, { kind, content, tags, now, lastP = null }) {
  const others = convo.members.filter((pk) => pk !== me.pkHex);
  // `lastP` (a reaction's target author, as NIP-25 reads it) goes last among the "p" tags.
  const named = others.length ? others : [me.pkHex];
  const pTags = (lastP ? [...named.filter((pk) => pk !== lastP), lastP] : named).map((pk) => ['p', pk]);
  const subject = convo.room?.subjectPending && !tags.some((t) => t[0] === 'subject') ? [['subject', convo.room.subject]] : [];
  return { kind, pubkey: me.pkHex, created_at: now, tags: [...pTags, ...tags, ...subject], content };
}

// The failure of a message too long to wrap, with the most its text may take as `why`.
function tooLong(rumor) {
  const error = new Error('message too long');
  error.why = `at most ${maxContentBytes(rumor)} bytes of text`;
  return error;
}

export function messageCommands({ store, dmRelays, rooms, sendRumor = createRumorSender({ store, dmRelays, rooms }) }) {
  // Where the answered or reacted-to message can be read: the first of the user's relays.
  const hint = (ctx) => ctx.relays[0] ?? '';

  // The stored message a rumor id names (reactions only when asked), or null.
  async function messageOf(ctx, rumorId, { reactions = false } = {}) {
    const me = ctx.identity();
    if (!me) return null;
    const records = await store.recordsOfRumor(me.pkHex, rumorId);
    return records.find((r) => reactions || r.kind !== KIND_REACTION) ?? null;
  }

  // The tags of a chat message: the reply's, the group's new name, the expiry.
  function chatTags(payload, ctx) {
    const tags = [];
    const replyTo = hex64(payload.replyTo);
    if (replyTo) {
      const author = hex64(payload.replyAuthor);
      tags.push(['e', replyTo, hint(ctx), 'reply']);
      tags.push(author ? ['q', replyTo, hint(ctx), author] : ['q', replyTo, hint(ctx)]);
    }
    if (typeof payload.subject === 'string') tags.push(['subject', cleanSubject(payload.subject)]);
    const expiry = expiryTag(ctx, payload.expiresIn);
    if (expiry) tags.push(expiry);
    return tags;
  }

  return {
    async send(payload, ctx) {
      const text = payload.text === undefined || payload.text === null ? '' : String(payload.text);
      if (!text.trim()) throw new Error('empty message');
      const tags = chatTags(payload, ctx);
      const { record: _record, ...answer } = await sendRumor(ctx, { to: payload.to, kind: KIND_CHAT, content: text, tags });
      return answer;
    },

    // The room for text a message with this payload has (the composer's limit).
    async messageLimit(payload, ctx) {
      const maxBytes = await sendRumor.textRoom(ctx, { to: payload.to, kind: KIND_CHAT, tags: chatTags(payload, ctx) });
      return { ok: true, maxBytes };
    },

    async setTimer(payload, ctx) {
      const seconds = Number(payload.seconds);
      if (!TIMER_CHOICES.some((c) => c.seconds === seconds)) throw new Error('not a timer length');
      const tags = [[TIMER_TAG, String(seconds)]];
      const { record: _record, ...answer } = await sendRumor(ctx, { to: payload.to, kind: KIND_CHAT, content: timerText(seconds), tags });
      return answer;
    },

    async react(payload, ctx) {
      const target = hex64(payload.target);
      const author = hex64(payload.author);
      if (!target || !author) throw new Error('no message to react to');
      const emoji = String(payload.emoji ?? '').trim();
      if (!emoji || [...emoji].length > REACTION_MAX) throw new Error('not a reaction');
      // The message's kind goes in "k" (a file is 15), its author last among the "p" tags.
      const kind = (await messageOf(ctx, target))?.kind === KIND_FILE ? KIND_FILE : KIND_CHAT;
      const tags = [
        ['e', target, hint(ctx), author],
        ['k', String(kind)],
      ];
      const { record: _record, ...answer } = await sendRumor(ctx, { to: payload.to, kind: KIND_REACTION, content: emoji, tags, lastP: author });
      return answer;
    },

    // A deletion request (NIP-09) for one of the user's own messages or reactions, to everyone in
    // its conversation and the user's other devices; the record here shows it deleted at once.
    async deleteForEveryone(payload, ctx) {
      const me = ctx.signedIn();
      const target = hex64(payload.target);
      const record = target ? await messageOf(ctx, target, { reactions: true }) : null;
      if (!record) throw new Error('no such message');
      if (record.senderPkHex !== me.pkHex) throw new Error('not your message');
      const tags = [
        ['e', target],
        ['k', String(record.kind ?? KIND_CHAT)],
      ];
      const { record: _record, ...answer } = await sendRumor(ctx, { to: record.peerPkHex, kind: KIND_DELETION, content: '', tags });
      if ((await store.deleteByAuthor(me.pkHex, target, me.pkHex)).length) ctx.emit('kestro-message', {});
      return answer;
    },

    async createGroup(payload, ctx) {
      const asked = Array.isArray(payload.members) ? payload.members.map(String) : [];
      const resolved = await Promise.all(asked.map((m) => ctx.resolve(m)));
      const me = ctx.signedIn();
      const members = roomMembers(me.pkHex, resolved.map((r) => r.pkHex), me.pkHex);
      if (!members) throw new Error('too many people for one group');
      if (members.length < 3) throw new Error('a group needs at least two other people');
      const key = roomKey(members, me.pkHex);
      const room = rooms.create(me.pkHex, key, members, cleanSubject(payload.subject ?? ''));
      return { ok: true, key, room };
    },

    async rooms(_payload, ctx) {
      const me = ctx.identity();
      return { ok: true, rooms: me ? rooms.all(me.pkHex) : {} };
    },
  };
}
