// Who the signed-in identity knows. A known peer is a contact, someone the user has written to (a
// conversation holding an outbound record) or someone whose request the user accepted; anyone else
// is a stranger: their calls do not ring, their conversations are requests, and nothing is sent to
// relays they name. Blocked keys are refused outright: nothing from them is stored or announced.
//
// A group is keyed by its room key. It is known when the user wrote in it or accepted it, when its
// first message came from a known peer (someone the user knows added them), or when every other
// member is known; a stranger's group is a request until then. Blocking a
// group refuses its conversation; blocking a person refuses what they send in any group too.
//
// The sets are held in memory for the signed-in identity, built once at sign-in from the contacts,
// the conversation summaries and the accepted list, and kept current as contacts change and
// outbound records are stored, so every question is a set look-up. Accepted and blocked keys are
// kept per identity in local storage.
import { conversationKey, conversationOf, isRoomKey } from '../../shared/conversation-key.js';

export const knownKeys = {
  accepted: (pk) => `kestro.${pk}.accepted`,
  blocked: (pk) => `kestro.${pk}.blocked`,
};

// A conversation summary the user has written in: more records than inbound ones.
export const wroteIn = (summary) => Number(summary?.count) > Number(summary?.inCount ?? summary?.count);

/**
 * @param {object} deps
 * @param {import('../core/storage.js').Storage} deps.storage
 * @param {(channel: string, payload: object) => void} deps.emit
 */
export function createKnownPeers({ storage, emit }) {
  // known: every known key; contacts: the keys known for being contacts; earned: those known for
  // another reason (written to, accepted), which a contact's removal leaves known.
  let current = null; // { pk, known: Set, contacts: Set, earned: Set, blocked: Set, rooms: Set (groups with records) }

  const readKeys = (key) => {
    const list = storage.getJson(key, []);
    return new Set((Array.isArray(list) ? list : []).map(conversationKey).filter(Boolean));
  };
  const writeKeys = (key, set) => {
    try {
      storage.setJson(key, [...set]);
    } catch {
      // kept in memory for this session
    }
  };
  const setsOf = (pk) => (current?.pk === pk ? current : null);

  function becomesKnown(pk, peer, { contact = false } = {}) {
    const sets = setsOf(pk);
    if (!sets || !peer || sets.blocked.has(peer)) return;
    (contact ? sets.contacts : sets.earned).add(peer);
    if (sets.known.has(peer)) return;
    sets.known.add(peer);
    emit('kestro-known-peer', { pkHex: peer });
  }

  /** The user accepted a request: the peer is known from now on, also after sign-in. */
  function accept(pk, peer) {
    const k = conversationKey(peer);
    const sets = setsOf(pk);
    if (!k || !sets) return false;
    sets.blocked.delete(k);
    writeKeys(knownKeys.blocked(pk), sets.blocked);
    const accepted = readKeys(knownKeys.accepted(pk));
    accepted.add(k);
    writeKeys(knownKeys.accepted(pk), accepted);
    becomesKnown(pk, k);
    return true;
  }

  return {
    /**
     * Builds the sets of an identity that is signing in: its contacts, the conversations it wrote
     * in (`summaries`: the store's conversation summaries) and the requests it accepted.
     */
    load(pk, { contacts = [], summaries = [] } = {}) {
      const earned = readKeys(knownKeys.accepted(pk));
      for (const s of summaries) {
        const k = conversationKey(s?.peerPkHex);
        if (k && wroteIn(s)) earned.add(k);
      }
      const contactKeys = new Set(contacts.map((c) => conversationKey(c?.pkHex)).filter(Boolean));
      const known = new Set([...earned, ...contactKeys]);
      const blocked = readKeys(knownKeys.blocked(pk));
      for (const k of blocked) known.delete(k);
      const rooms = new Set(summaries.map((s) => conversationKey(s?.peerPkHex)).filter((k) => k && isRoomKey(k)));
      current = { pk, known, contacts: contactKeys, earned, blocked, rooms };
    },

    forget() {
      current = null;
    },

    /** Whether a conversation is known; a group's `members` (its records carry them) decide too. */
    isKnown(pk, peer, members) {
      const sets = setsOf(pk);
      const k = conversationKey(peer);
      if (!sets || !k || sets.blocked.has(k)) return false;
      if (sets.known.has(k)) return true;
      if (!isRoomKey(k) || !Array.isArray(members)) return false;
      const others = members.map(conversationKey).filter((m) => m && m !== pk);
      return others.length > 0 && others.every((m) => sets.known.has(m));
    },
    isBlocked: (pk, peer) => !!setsOf(pk)?.blocked.has(conversationKey(peer)),
    blockedList: (pk) => [...(setsOf(pk)?.blocked ?? readKeys(knownKeys.blocked(pk)))],

    /**
     * A stored record: an outbound one makes its conversation's peer known, and so does the first
     * record of a group when a known peer wrote it (kept like an accepted request).
     */
    recorded(pk, record, peer) {
      const k = conversationKey(peer);
      if (record?.direction === 'out') return becomesKnown(pk, k);
      const sets = setsOf(pk);
      if (!sets || !k || !isRoomKey(k) || sets.rooms.has(k)) return;
      sets.rooms.add(k);
      const sender = conversationKey(record?.senderPkHex);
      if (sender && sets.known.has(sender) && !sets.known.has(k) && !sets.blocked.has(k)) accept(pk, k);
    },

    /**
     * The contact list changed: every contact is known; one removed is a stranger again at once,
     * unless the user wrote to them or accepted them.
     */
    contactsChanged(pk, contacts) {
      const sets = setsOf(pk);
      if (!sets) return;
      const now = new Set(contacts.map((c) => conversationKey(c?.pkHex)).filter(Boolean));
      for (const k of sets.contacts) if (!now.has(k) && !sets.earned.has(k)) sets.known.delete(k);
      sets.contacts = new Set();
      for (const k of now) becomesKnown(pk, k, { contact: true });
    },

    accept,

    /** Blocks a key: it is no longer known, and nothing from it is stored from now on. */
    block(pk, peer) {
      const k = conversationKey(peer);
      const sets = setsOf(pk);
      if (!k || !sets) return false;
      sets.known.delete(k);
      sets.earned.delete(k);
      sets.blocked.add(k);
      writeKeys(knownKeys.blocked(pk), sets.blocked);
      const accepted = readKeys(knownKeys.accepted(pk));
      if (accepted.delete(k)) writeKeys(knownKeys.accepted(pk), accepted);
      return true;
    },

    unblock(pk, peer) {
      const k = conversationKey(peer);
      const sets = setsOf(pk);
      if (!k || !sets || !sets.blocked.delete(k)) return false;
      writeKeys(knownKeys.blocked(pk), sets.blocked);
      return true;
    },
  };
}

/**
 * An event of the unwrap path as the page receives it: a message carries whether its conversation
 * is a request (its sender a stranger), a call signal whether its sender is known; a call signal
 * from a blocked key is not announced (null).
 */
export function tagEvent(peers, pk, channel, payload) {
  if (channel === 'kestro-message' && payload?.record) {
    return { ...payload, request: !peers.isKnown(pk, conversationOf(payload.record), payload.record.members) };
  }
  if (channel === 'kestro-call-signal' && payload) {
    if (peers.isBlocked(pk, payload.fromPkHex)) return null;
    return { ...payload, known: peers.isKnown(pk, payload.fromPkHex) };
  }
  return payload;
}
