// The copy of a message the user sent from another device (or this one): a chat rumor the user
// wrote, gift-wrapped to the user, naming the peer in its "p" tag. It is stored as that
// conversation's outbound message. The sending device stores its own record under the id of this
// same wrap, so the copy arriving there again is the record it already holds.
import { HEX64 } from '../core/keys.js';

/**
 * The outbound record for a rumor the user `me` wrote; null when the rumor names no peer.
 * @param {(createdAt: any, now: number) => number} storedTime
 */
export function ownCopyRecord(me, wrap, rumor, now, storedTime) {
  const tag = Array.isArray(rumor.tags) ? rumor.tags.find((t) => Array.isArray(t) && t[0] === 'p') : null;
  const peer = typeof tag?.[1] === 'string' && HEX64.test(tag[1]) ? tag[1].toLowerCase() : null;
  if (!peer) return null;
  return {
    id: wrap.id,
    peerPkHex: peer,
    senderPkHex: me.pkHex,
    meHex: me.pkHex,
    text: rumor.content === undefined || rumor.content === null ? '' : String(rumor.content),
    createdAt: storedTime(rumor.created_at, now),
    direction: 'out',
  };
}
