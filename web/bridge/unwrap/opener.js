// Opens gift wraps for one signed-in identity with a given set of primitives, caching the
// conversation keys of seal authors (senders write again and again; wraps' keys are one-time).
import { openGiftWrap } from '../protocol/giftwrap.js';
import { boundedMap } from '../core/bounded.js';

const SENDER_KEYS = 2048;

/**
 * @param {import('../protocol/giftwrap.js').UnwrapPrimitives} prims  `eventHash` tells a bad
 *   signature from altered fields
 */
export function createOpener(prims) {
  const badSignature = (wrap) => {
    try {
      return typeof wrap?.sig === 'string' && typeof prims.eventHash === 'function' && prims.eventHash(wrap) === wrap.id;
    } catch {
      return false;
    }
  };

  let sk = null;
  const keys = boundedMap(SENDER_KEYS);

  const keyFor = (pubkey, keep) => {
    let key = keys.get(pubkey);
    if (!key) {
      key = prims.conversationKey(sk, pubkey);
      if (keep) keys.set(pubkey, key);
    }
    return key;
  };

  return {
    /** The identity's secret key (null: forget it and every key derived from it). */
    setKey(next) {
      sk = next;
      keys.clear();
    },

    /**
     * { verified, rumor }: rumor null when any check failed; verified once the wrap's signature
     * was. `forged` is set on a wrap whose id is the hash of its fields but whose signature fails:
     * every copy carrying that id and signature fails alike, so it need not be checked again.
     */
    open(wrap) {
      const outcome = { verified: false };
      try {
        if (!sk) return { verified: false, rumor: null };
        return { verified: true, rumor: openGiftWrap(prims, wrap, keyFor, outcome) };
      } catch {
        if (outcome.verified) return { verified: true, rumor: null };
        return { verified: false, rumor: null, forged: badSignature(wrap) };
      }
    },
  };
}
