// The chat message command: a message to a name or key, wrapped to the peer and to the user's other
// devices, recorded once the peer's copy went out.
import { deliver } from '../relays/inbox-relays.js';
import { KIND_CHAT, makeRumor, wrapRumor } from '../protocol/giftwrap.js';

// How long a send waits for a peer's inbox relays before it goes on without them (their look-up
// finishes in the background for the next one).
const MESSAGE_LOOKUP_MS = 2500;

export function messageCommands({ store, dmRelays }) {
  return {
    async send(payload, ctx) {
      if (!ctx.identity()) throw new Error('signed out');
      const nostr = await ctx.libs.nostr();
      const to = String(payload.to ?? '');
      const text = payload.text === undefined || payload.text === null ? '' : String(payload.text);
      if (!text.trim()) throw new Error('empty message');
      const target = await ctx.resolve(to);
      const me = ctx.identity();
      if (!me) throw new Error('signed out');
      const rumor = makeRumor(nostr, me.pkHex, target.pkHex, KIND_CHAT, text, ctx.now());
      const wrap = wrapRumor(nostr, me.sk, rumor, target.pkHex, ctx.now());
      // The same rumor wrapped to the user, for their other devices; a message to oneself is its
      // own copy.
      const copy = target.pkHex === me.pkHex ? wrap : wrapRumor(nostr, me.sk, rumor, me.pkHex, ctx.now());
      const known = [...target.relays, ...ctx.relays];
      const { accepted, total } = await deliver(ctx, dmRelays, { wrap, peer: target.pkHex, known, waitMs: MESSAGE_LOOKUP_MS });
      if (!accepted) throw new Error('no relay accepted the message');
      // Published only once the peer's copy went out (a copy of a message that failed would show
      // as sent on the other devices); its fate does not change the answer.
      if (copy !== wrap) ctx.publish(copy, ctx.relays).catch(() => {});
      // Recorded for the identity that sent it, even if the user signed out meanwhile, and
      // answered only once the record is committed (or held in memory while storage refuses it).
      // The record carries the copy's id: the copy coming back from the relays is this record.
      const record = {
        id: copy.id,
        peerPkHex: target.pkHex,
        senderPkHex: me.pkHex,
        meHex: me.pkHex,
        text,
        createdAt: ctx.now(),
        direction: 'out',
      };
      if (await store.recordMessage(me.pkHex, record)) ctx.emit('kestro-message', { record });
      return { ok: true, acceptedBy: accepted, totalRelays: total };
    },
  };
}
