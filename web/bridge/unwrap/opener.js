// Opens gift wraps for one signed-in identity with a given set of primitives, caching the
// conversation keys of seal authors (senders write again and again; wraps' keys are one-time).
import { openGiftWrap } from '../protocol/giftwrap.js';
import { boundedMap } from '../core/bounded.js';

const SENDER_KEYS = 2048;

export function createOpener(prims) {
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

    /** { verified, rumor }: rumor null when any check failed; verified once the wrap's signature was. */
    open(wrap) {
      const outcome = { verified: false };
      try {
        if (!sk) return { verified: false, rumor: null };
        return { verified: true, rumor: openGiftWrap(prims, wrap, keyFor, outcome) };
      } catch {
        return { verified: outcome.verified, rumor: null };
      }
    },
  };
}
