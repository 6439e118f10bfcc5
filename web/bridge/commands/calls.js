// The commands of calls: a call signal to a peer, and the ICE servers a call uses.
import { fetchTurnConfig } from '../calls/turn.js';
import { HEX64 } from '../core/keys.js';
import { isCallBody } from '../protocol/call-signal.js';
import { KIND_CALL, buildGiftWrap } from '../protocol/giftwrap.js';
import { deliver } from '../relays/inbox-relays.js';

// A call signal must ring within half a second: it waits this long for the peer's inbox relays, and
// goes to the relays already known at once either way.
const CALL_LOOKUP_MS = 400;

export function callCommands({ store, dmRelays, stun }) {
  return {
    async sendCallSignal(payload, ctx) {
      if (!ctx.identity()) throw new Error('signed out');
      const nostr = await ctx.libs.nostr();
      const peer = String(payload.peerPkHex ?? '').toLowerCase();
      if (!HEX64.test(peer)) throw new Error('bad peer pubkey');
      const body = payload.body;
      if (!isCallBody(body)) throw new Error('malformed call body');
      const me = ctx.identity();
      if (!me) throw new Error('signed out');
      const contact = store.contacts(me.pkHex).find((c) => c?.pkHex === peer);
      const contactRelays = Array.isArray(contact?.relays) ? contact.relays : [];
      const wrap = buildGiftWrap(nostr, me, peer, KIND_CALL, JSON.stringify(body), ctx.now());
      const known = [...contactRelays, ...ctx.relays];
      const { accepted, total } = await deliver(ctx, dmRelays, { wrap, peer, known, waitMs: CALL_LOOKUP_MS });
      if (!accepted) throw new Error('no relay accepted the call signal');
      return { ok: true, acceptedBy: accepted, totalRelays: total };
    },

    async getTurnConfig(_payload, ctx) {
      return { ok: true, ...(await fetchTurnConfig(ctx.gatewayGet, stun)) };
    },
  };
}
