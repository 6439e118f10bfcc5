// The same-run reference for opening gift wraps: the page library's own verify and decrypt of the
// given wraps (both signatures, both conversation keys), timed inside the page under test.
export function libraryFloorMs(page, skHex, wraps) {
  return page.evaluate(
    async ([skHex, text]) => {
      const n = await import('./lib/nostr.js');
      const sk = Uint8Array.from(skHex.match(/../g).map((h) => parseInt(h, 16)));
      const list = JSON.parse(text);
      const t0 = performance.now();
      for (const wrap of list) {
        if (!n.verifyEvent(wrap)) throw new Error('wrap');
        const seal = JSON.parse(n.nip44.decrypt(wrap.content, n.nip44.getConversationKey(sk, wrap.pubkey)));
        if (!n.verifyEvent(seal)) throw new Error('seal');
        JSON.parse(n.nip44.decrypt(seal.content, n.nip44.getConversationKey(sk, seal.pubkey)));
      }
      return performance.now() - t0;
    },
    [skHex, JSON.stringify(wraps)],
  );
}
