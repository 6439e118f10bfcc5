// The commands of calls: a call signal to a peer, and the ICE servers a call uses.
import { fetchTurnConfig } from '../calls/turn.js';
import { hex64 } from '../core/keys.js';
import { isCallBody } from '../protocol/call-signal.js';
import { KIND_CALL, buildGiftWrap } from '../protocol/giftwrap.js';
import { deliver } from '../relays/inbox-relays.js';

// A call signal must ring within half a second: it waits this long for the peer's inbox relays, and
// goes to the relays already known at once either way.
const CALL_LOOKUP_MS = 400;

// Where the user's call settings are kept, per account on this device.
const relayOnlyKey = (pk) => `kestro.${pk}.relayCalls`;

export function callCommands({ store, dmRelays, knownPeers, stun }) {
  return {
    async sendCallSignal(payload, ctx) {
      const nostr = await ctx.libs.nostr();
      const peer = hex64(payload.peerPkHex);
      if (!peer) throw new Error('bad peer pubkey');
      const body = payload.body;
      if (!isCallBody(body)) throw new Error('malformed call body');
      const me = ctx.signedIn();
      const wrap = buildGiftWrap(nostr, me, peer, KIND_CALL, JSON.stringify(body), ctx.now());
      let sent;
      if (knownPeers.isKnown(me.pkHex, peer)) {
        const contact = store.contacts(me.pkHex).find((c) => c?.pkHex === peer);
        const contactRelays = Array.isArray(contact?.relays) ? contact.relays : [];
        const known = [...contactRelays, ...ctx.relays];
        sent = await deliver(ctx, dmRelays, { wrap, peer, known, waitMs: CALL_LOOKUP_MS });
      } else {
        // A stranger (whose busy or decline this is) learns nothing of where the user's machine
        // is: no relay they name is looked up or dialled, the reply goes to the user's own.
        sent = await ctx.publish(wrap, ctx.relays);
      }
      const { accepted, total } = sent;
      if (!accepted) throw new Error('no relay accepted the call signal');
      return { ok: true, acceptedBy: accepted, totalRelays: total };
    },

    async getTurnConfig(_payload, ctx) {
      return { ok: true, ...(await fetchTurnConfig(ctx.gatewayGet, stun)) };
    },

    // "Relay calls through the server": every call goes through the TURN server, so that peers
    // never see the user's address (calls need a TURN server then).
    async callSettings(_payload, ctx) {
      const me = ctx.signedIn();
      return { ok: true, relayOnly: ctx.storage.getJson(relayOnlyKey(me.pkHex), false) === true };
    },

    async setCallSettings(payload, ctx) {
      const me = ctx.signedIn();
      if (typeof payload.relayOnly !== 'boolean') throw new Error('relayOnly must be true or false');
      ctx.storage.setJson(relayOnlyKey(me.pkHex), payload.relayOnly);
      return { ok: true, relayOnly: payload.relayOnly };
    },
  };
}
