// The private-message envelope: a rumor sealed by its author and gift-wrapped with a one-time
// key, both with NIP-44 v2, timestamps of seal and wrap back-dated by up to two days.
import { GiftWrap, PrivateDirectMessage, Seal } from 'nostr-tools/kinds';
import { EXPIRATION_TAG, expirationOf } from '../../shared/disappearing.js';

export const KIND_CHAT = PrivateDirectMessage;
export const KIND_SEAL = Seal;
export const KIND_GIFT_WRAP = GiftWrap;
// Call signals are our own ephemeral kind, shared with the mobile client; the library names none.
export const KIND_CALL = 25460;
export const TWO_DAYS_S = 172800;

export const backdated = (now) => now - Math.floor(Math.random() * TWO_DAYS_S);

/** The unsigned rumor an author writes to a recipient, with its NIP-01 id. */
export function makeRumor(nostr, authorPk, recipientPk, kind, content, now) {
  const rumor = { kind, pubkey: authorPk, created_at: now, tags: [['p', recipientPk]], content };
  rumor.id = nostr.getEventHash(rumor);
  return rumor;
}

/**
 * Seals a rumor with the author's key and gift-wraps it for `wrapFor`: the recipient the rumor
 * names, or the author themself for the copy their other devices read.
 */
export function wrapRumor(nostr, sk, rumor, wrapFor, now) {
  const { nip44, finalizeEvent, generateSecretKey } = nostr;
  const seal = finalizeEvent(
    {
      kind: KIND_SEAL,
      created_at: backdated(now),
      tags: [],
      content: nip44.encrypt(JSON.stringify(rumor), nip44.getConversationKey(sk, wrapFor)),
    },
    sk,
  );
  const oneTime = generateSecretKey();
  // A message that expires says so on its wrap too, so relays may drop the wrap when it does.
  const expiresAt = expirationOf(rumor.tags);
  return finalizeEvent(
    {
      kind: KIND_GIFT_WRAP,
      created_at: backdated(now),
      tags: expiresAt === null ? [['p', wrapFor]] : [['p', wrapFor], [EXPIRATION_TAG, String(expiresAt)]],
      content: nip44.encrypt(JSON.stringify(seal), nip44.getConversationKey(oneTime, wrapFor)),
    },
    oneTime,
  );
}

/** Builds the gift wrap of one rumor for one recipient. */
export function buildGiftWrap(nostr, { sk, pkHex }, recipientPk, kind, content, now) {
  return wrapRumor(nostr, sk, makeRumor(nostr, pkHex, recipientPk, kind, content, now), recipientPk, now);
}

/**
 * @typedef {object} UnwrapPrimitives  what opening a gift wrap needs from a curve library
 * @property {(event: object) => boolean} verify  NIP-01: the id hashes the fields and the BIP-340
 *   signature verifies for `pubkey`
 * @property {(sk: Uint8Array, pubkey: string) => Uint8Array} conversationKey  NIP-44 v2
 * @property {(payload: string, key: Uint8Array) => string} decrypt  NIP-44 v2; raises on a bad
 *   payload or authentication failure
 * @property {(event: object) => string} eventHash  NIP-01: the id of an event's fields
 */

/** The primitives over the Nostr page library (nostr-tools). */
export const libraryPrimitives = (nostr) => ({
  verify: (event) => nostr.verifyEvent(event),
  conversationKey: (sk, pubkey) => nostr.nip44.getConversationKey(sk, pubkey),
  decrypt: (payload, key) => nostr.nip44.decrypt(payload, key),
  eventHash: (event) => nostr.getEventHash(event),
});

/**
 * The rumor with its id: the NIP-01 hash of its fields, never the id it claims. A rumor that
 * carries no id gets it; one claiming another id is refused (it would pass itself off as a message
 * it is not: the one a reply quotes or a reaction counts for), and so is one whose fields make no
 * event. Raises on refusal.
 */
export function withComputedId(eventHash, rumor) {
  const id = eventHash(rumor);
  const claimed = rumor.id;
  if (claimed !== undefined && claimed !== null && (typeof claimed !== 'string' || claimed.toLowerCase() !== id)) {
    throw new Error('rumor id is not the hash of its fields');
  }
  rumor.id = id;
  return rumor;
}

/**
 * Opens a gift wrap addressed to `sk`: verifies the wrap, decrypts the seal, checks its kind and
 * signature, decrypts the rumor, checks that the seal's signer wrote it and gives it its computed
 * id (`withComputedId`). Raises on any failure.
 * `verified` is set once the wrap's own signature has verified, so a caller can tell a forged copy
 * from a genuine wrap that fails later. `keyFor(pubkey, keep)` gives the conversation key with a
 * peer (callers may cache the seal's, `keep`; the wrap's key is one-time).
 */
export function openGiftWrap(prims, wrap, keyFor, outcome = {}) {
  outcome.verified = false;
  if (!prims.verify(wrap)) throw new Error('bad gift wrap');
  outcome.verified = true;
  const seal = JSON.parse(prims.decrypt(wrap.content, keyFor(wrap.pubkey, false)));
  if (!seal || seal.kind !== KIND_SEAL) throw new Error('not a seal');
  if (!prims.verify(seal)) throw new Error('bad seal');
  const rumor = JSON.parse(prims.decrypt(seal.content, keyFor(seal.pubkey, true)));
  if (!rumor || rumor.pubkey !== seal.pubkey) throw new Error('seal not signed by the author');
  return withComputedId(prims.eventHash, rumor);
}
