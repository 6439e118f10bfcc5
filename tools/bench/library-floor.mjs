// The same-run reference for opening gift wraps: the page library's own verify and decrypt of the
// given wraps (both signatures, both conversation keys), timed inside the page under test. The
// first pass in a page runs while the library is compiled and its code warms up (and often while
// the relays still store what was just published to them): it is run once unmeasured, then the
// median of `passes` is the figure.
export function libraryFloorMs(page, skHex, wraps, { passes = 3 } = {}) {
  return page.evaluate(
    async ([skHex, text, passes]) => {
      const n = await import('./lib/nostr.js');
      const sk = Uint8Array.from(skHex.match(/../g).map((h) => parseInt(h, 16)));
      const once = () => {
        const list = JSON.parse(text);
        const t0 = performance.now();
        for (const wrap of list) {
          if (!n.verifyEvent(wrap)) throw new Error('wrap');
          const seal = JSON.parse(n.nip44.decrypt(wrap.content, n.nip44.getConversationKey(sk, wrap.pubkey)));
          if (!n.verifyEvent(seal)) throw new Error('seal');
          JSON.parse(n.nip44.decrypt(seal.content, n.nip44.getConversationKey(sk, seal.pubkey)));
        }
        return performance.now() - t0;
      };
      once();
      const times = Array.from({ length: passes }, once).sort((a, b) => a - b);
      return times[Math.floor(times.length / 2)];
    },
    [skHex, JSON.stringify(wraps), passes],
  );
}
